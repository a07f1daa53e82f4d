// Runs a fuzz target over files without the fuzzer: every file named, and every file inside every folder
// named, is passed to the target once. Used to replay the kept regression inputs in ordinary builds.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool RunFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replaying %s (%zu bytes)\n", path.c_str(), bytes.size());
    // The target gets its own copy of exactly the file's bytes, as the fuzzer would pass them.
    std::vector<uint8_t> input(bytes);
    LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int files = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            std::vector<std::filesystem::path> entries;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
                // Dot files are bookkeeping, not inputs.
                if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                    entries.push_back(entry.path());
            std::sort(entries.begin(), entries.end());
            for (const auto& entry : entries) {
                ok = RunFile(entry) && ok;
                ++files;
            }
        } else {
            ok = RunFile(path) && ok;
            ++files;
        }
    }
    std::fprintf(stderr, "%d inputs replayed\n", files);
    return ok ? 0 : 1;
}
