// The corpus of real XM files the project does not carry: it lies beside the checkout
// (../shared/corpus) or wherever XMSOLO_CORPUS_DIR points. Tests read it where they run, so files
// added later are tested without configuring again, and a test that needs it skips when it is absent.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xmt {

// The corpus folder: XMSOLO_CORPUS_DIR when set, otherwise ../shared/corpus beside the source tree.
std::string CorpusDir();

bool CorpusPresent();

// The one line a test prints when it skips for want of the corpus.
std::string CorpusMissing();

// A file of the corpus by its path below the corpus folder.
std::string CorpusPath(const std::string& name);

// Paths below the corpus folder of every file ending in .xm (any letter case), sorted; empty when absent.
std::vector<std::string> CorpusXmFiles();

}  // namespace xmt

// In a test body: ends the test as skipped, with the reason, when the corpus is absent.
#define XMT_SKIP_WITHOUT_CORPUS()                                            \
    do {                                                                     \
        if (!::xmt::CorpusPresent()) GTEST_SKIP() << ::xmt::CorpusMissing(); \
    } while (false)
