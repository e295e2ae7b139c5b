/*
 * Checks that ICU is loaded only when it is needed: parsing many ASCII URLs leaves libicuuc
 * unmapped, and the first non-ASCII domain conversion maps it.
 */
#include <gtest/gtest.h>
#include <link.h>

#include <string>
#include <string_view>

#include "url/url.hpp"

namespace pellamy::url {
namespace {

// Walks the loaded objects with dl_iterate_phdr. A nonzero callback result stops the walk and is
// returned, so any object whose path contains the library name gives true.
bool icu_is_mapped() {
    const auto is_icu = [](dl_phdr_info* info, std::size_t, void*) {
        return std::string_view{info->dlpi_name}.find("libicuuc.so") != std::string_view::npos ? 1
                                                                                               : 0;
    };
    return ::dl_iterate_phdr(is_icu, nullptr) != 0;
}

// Alone in its executable: nothing else may have loaded ICU before.
TEST(IcuLoading, FirstInternationalHostLoadsIcuAfterManyAsciiOnes) {
    // Mixed-case hosts and explicit ports must still not need ICU.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(parse("http://Host" + std::to_string(i) + ".example:8080/"));
    }
    EXPECT_FALSE(icu_is_mapped());

    for (const bool be_strict : {false, true}) {
        SCOPED_TRACE(be_strict);
        EXPECT_EQ(domain_to_ascii("b\xC3\xBC"
                                  "cher.example",
                                  be_strict)
                      .value_or(""),
                  "xn--bcher-kva.example");
    }
    EXPECT_TRUE(icu_is_mapped());
}

}  // namespace
}  // namespace pellamy::url
