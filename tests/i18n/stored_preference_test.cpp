/*
 * Checks read_stored_preference against a table of language.txt contents written into a temporary
 * home, and against a home where that file is missing, is a directory or is a FIFO. The table
 * fixes the accepted form: one lower-case code with surrounding whitespace trimmed, judged only on
 * the first sixteen bytes of the file.
 */
#include "i18n/stored_preference.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace pellamy::i18n {
namespace {

// One row of the table: content is written to language.txt unchanged, and an empty expected means
// no preference is read.
struct ContentCase {
    std::string content;
    std::optional<Language> expected;
};

class StoredPreferenceContent : public ::testing::TestWithParam<ContentCase> {};

TEST_P(StoredPreferenceContent, AcceptsOneTrimmedCodeWithinSixteenBytes) {
    const testing::TempDir home;
    home.write("language.txt", GetParam().content);
    EXPECT_EQ(read_stored_preference(home.path()), GetParam().expected);
}

// Unicode whitespace such as U+3000, U+2028, U+00A0 and U+0085 is trimmed, but U+200B is not, and
// an upper-case code, a region or the word system gives none. The byte counts behind the cut: 15
// spaces plus "de" leaves only "d" in the first 16 bytes. "ja", 12 spaces and the two-byte U+00A0
// fill exactly 16 bytes. With 13 spaces, only the first byte of U+00A0 fits.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredPreferenceContent,
    ::testing::Values(ContentCase{"de\n", Language::German}, ContentCase{"en", Language::English},
                      ContentCase{"  fr \n", Language::French},
                      ContentCase{"\u3000ja\u2028", Language::Japanese},
                      ContentCase{"\u00a0zh\u0085\r\n", Language::Chinese},
                      ContentCase{"", std::nullopt}, ContentCase{"FR", std::nullopt},
                      ContentCase{"fr-FR", std::nullopt}, ContentCase{"system", std::nullopt},
                      ContentCase{"d e", std::nullopt}, ContentCase{"\u200bja", std::nullopt},
                      ContentCase{"ja\xff", std::nullopt},
                      // Only the first 16 bytes count: trailing text past them is never seen...
                      ContentCase{"de" + std::string(20, ' '), Language::German},
                      ContentCase{"de" + std::string(14, ' ') + "junk", Language::German},
                      // ...so a code that starts within them but ends past them is cut,
                      ContentCase{std::string(15, ' ') + "de", std::nullopt},
                      // and so is a character, which makes the text invalid.
                      ContentCase{"ja" + std::string(12, ' ') + "\u00a0", Language::Japanese},
                      ContentCase{"ja" + std::string(13, ' ') + "\u00a0", std::nullopt}));

// A home with no language.txt, a home path that does not exist, and a language.txt that is a
// directory all give none rather than an error.
TEST(StoredPreference, MissingOrUnreadableFileGivesNone) {
    const testing::TempDir home;
    EXPECT_EQ(read_stored_preference(home.path()), std::nullopt);
    EXPECT_EQ(read_stored_preference(home.path() / "absent"), std::nullopt);

    std::filesystem::create_directory(home.path() / "language.txt");
    EXPECT_EQ(read_stored_preference(home.path()), std::nullopt);
}

// If the read waited for a writer to open the FIFO, this test would hang instead of failing, so
// finishing at all is part of what it checks.
TEST(StoredPreference, FifoGivesNoneWithoutWaitingForAWriter) {
    const testing::TempDir home;
    ASSERT_EQ(::mkfifo((home.path() / "language.txt").c_str(), 0600), 0);
    EXPECT_EQ(read_stored_preference(home.path()), std::nullopt);
}

}  // namespace
}  // namespace pellamy::i18n
