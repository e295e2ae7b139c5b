#pragma once

#include <gtest/gtest.h>

#include <filesystem>

namespace pellamy::testing {

// Linux's /proc, which some tests read to see threads, descriptors and the
// running executable; macOS has none.
inline bool has_proc() {
    return std::filesystem::exists("/proc/self");
}

}  // namespace pellamy::testing

// First in a test that reads /proc: it skips where there is none.
#define PELLAMY_SKIP_WITHOUT_PROC()                          \
    do {                                                     \
        if (!::pellamy::testing::has_proc()) {               \
            GTEST_SKIP() << "needs /proc, which is Linux's"; \
        }                                                    \
    } while (false)
