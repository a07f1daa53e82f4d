/*
 * Finds the external corpus folder from an environment variable or a path fixed at build time, and
 * lists the .xm files below it. The folder is looked up again on every call, so a change to the
 * variable takes effect without rebuilding.
 */
#include "tests/support/corpus.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace xmt {

namespace {
constexpr const char* CORPUS_VARIABLE = "XMSOLO_CORPUS_DIR";
}

std::string CorpusDir() {
    const char* configured = std::getenv(CORPUS_VARIABLE);
    // An empty value counts as unset.
    if (configured != nullptr && *configured != '\0') return configured;
    // XMSOLO_SOURCE_DIR is a string literal joined to this one at compile time.
    return XMSOLO_SOURCE_DIR "/../shared/corpus";
}

bool CorpusPresent() {
    std::error_code error;
    // The error_code overload returns false for a missing or unreadable path instead of throwing.
    return std::filesystem::is_directory(CorpusDir(), error);
}

std::string CorpusMissing() {
    return "no corpus of real XM files at " + CorpusDir() + " (put it at ../shared/corpus beside the checkout or set " +
           CORPUS_VARIABLE + ")";
}

std::string CorpusPath(const std::string& name) { return CorpusDir() + "/" + name; }

std::vector<std::string> CorpusXmFiles() {
    std::vector<std::string> names;
    if (!CorpusPresent()) return names;
    const std::filesystem::path root = CorpusDir();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string extension = entry.path().extension().string();
        // The extension is lower-cased so that .XM and .Xm match too.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (entry.is_regular_file() && extension == ".xm")
            names.push_back(entry.path().lexically_relative(root).generic_string());
    }
    // Directory iteration order is unspecified; sorting gives a stable test order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace xmt
