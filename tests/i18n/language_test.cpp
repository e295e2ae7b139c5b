/*
 * Checks how the tray picks its language. language_from_locale and language_from_code turn text
 * into a Language, and scan_option takes an option's value from the arguments. trim_white_space
 * and read_stored_preference read language.txt from a directory, and LanguageCell keeps the first
 * language set. choose_language combines them in the order --lang, PELLAMY_LANG, the stored file,
 * the locale variables, then English. Each choice case sets the environment with
 * language_environment and writes language.txt into its own temporary directory.
 */
#include "i18n/language.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "language_environment.hpp"
#include "support/joining_thread.hpp"
#include "support/temp_dir.hpp"

namespace pellamy::i18n {
namespace {

struct LocaleCase {
    std::string_view text;
    Language expected;
};

class LanguageFromLocale : public ::testing::TestWithParam<LocaleCase> {};

// The text up to the first '_', '-', '.' or '@' is compared with the codes after ASCII letters are
// folded to lower case. Anything else gives English. So zh-Hans-CN gives Chinese, but _de (empty
// part), deu (not a code) and " de" (the space is not trimmed) give English.
TEST_P(LanguageFromLocale, MapsThePartBeforeTheFirstSeparator) {
    EXPECT_EQ(language_from_locale(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LanguageFromLocale,
    ::testing::Values(
        LocaleCase{"zh", Language::Chinese}, LocaleCase{"ja", Language::Japanese},
        LocaleCase{"de", Language::German}, LocaleCase{"fr", Language::French},
        LocaleCase{"en", Language::English}, LocaleCase{"zh_CN.UTF-8", Language::Chinese},
        LocaleCase{"ja_JP", Language::Japanese}, LocaleCase{"de_DE@euro", Language::German},
        LocaleCase{"fr-CA", Language::French}, LocaleCase{"ja.UTF-8", Language::Japanese},
        LocaleCase{"de@euro", Language::German}, LocaleCase{"ZH", Language::Chinese},
        LocaleCase{"Fr_fr", Language::French}, LocaleCase{"pt_BR", Language::English},
        LocaleCase{"C", Language::English}, LocaleCase{"C.UTF-8", Language::English},
        LocaleCase{"POSIX", Language::English}, LocaleCase{"", Language::English},
        LocaleCase{"_de", Language::English}, LocaleCase{"deu", Language::English},
        LocaleCase{" de", Language::English}, LocaleCase{"zh-Hans-CN", Language::Chinese},
        // Only ASCII letters fold: a Kelvin sign or dotless i stays itself.
        LocaleCase{"\u212A", Language::English}, LocaleCase{"fr\u0131", Language::English}));

// Unlike language_from_locale, this does no folding, trimming or cutting at a separator. Only the
// exact lower-case code round-trips, and anything else is nullopt rather than English.
TEST(LanguageCode, RoundTripsOnlyTheExactLowerCaseCodes) {
    for (const auto language : {Language::English, Language::Chinese, Language::Japanese,
                                Language::German, Language::French}) {
        EXPECT_EQ(language_from_code(code(language)), language);
    }
    for (const std::string_view text : {"", "EN", "Fr", "de ", "deu", "zh_CN", "en-US"}) {
        EXPECT_EQ(language_from_code(text), std::nullopt) << text;
    }
}

struct ScanCase {
    std::vector<std::string_view> arguments;  // after the program path
    std::optional<std::string> expected;
};

class ArgumentScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ArgumentScan, FindsTheLastValueBeforeTheEndOfOptions) {
    // The program path goes in front, so each case lists only what follows it, as on a real
    // command line.
    std::vector<std::string_view> arguments{"pellamy-tray"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    EXPECT_EQ(scan_option(arguments, "--home"), GetParam().expected);
}

// Trace for {--home, /a, --, --home=/b}: --home takes /a, then -- stops the scan before --home=/b,
// so the result is /a. For {--home=/a, --home}, the trailing --home replaces /a with nothing and
// gives nullopt.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentScan,
    ::testing::Values(
        ScanCase{{}, std::nullopt}, ScanCase{{"--port", "80"}, std::nullopt},
        ScanCase{{"--home", "/a"}, "/a"}, ScanCase{{"--home=/a"}, "/a"}, ScanCase{{"--home="}, ""},
        ScanCase{{"--home", ""}, ""},
        // The next argument is taken whatever it looks like, and not scanned itself.
        ScanCase{{"--home", "--"}, "--"}, ScanCase{{"--home", "--home", "/b"}, "--home"},
        ScanCase{{"--home", "--home=/b"}, "--home=/b"}, ScanCase{{"--home", "\xff"}, "\xff"},
        // Later matches replace earlier ones; a trailing name leaves nothing.
        ScanCase{{"--home", "/a", "--home=/b"}, "/b"},
        ScanCase{{"--home=/a", "--home", "/b"}, "/b"}, ScanCase{{"--home"}, std::nullopt},
        ScanCase{{"--home=/a", "--home"}, std::nullopt},
        // "--" ends the scan unless it is a value.
        ScanCase{{"--", "--home", "/a"}, std::nullopt},
        ScanCase{{"--home", "/a", "--", "--home=/b"}, "/a"},
        // Only the exact name, or the name with "=".
        ScanCase{{"--homes", "/a"}, std::nullopt}, ScanCase{{"--homes=/a"}, std::nullopt},
        ScanCase{{"--HOME", "/a"}, std::nullopt}, ScanCase{{"-home", "/a"}, std::nullopt},
        // A path that is not UTF-8 is a path all the same, in either spelling.
        ScanCase{{"--home=/a\xff"}, "/a\xff"}, ScanCase{{"--home=/a", "--home=\xff"}, "\xff"},
        ScanCase{{"--home=/a=b"}, "/a=b"}));

// Index 0 is scanned too: a lone --home=/a in the program path's place still gives /a.
TEST(ArgumentScan, ReadsTheProgramPathToo) {
    const std::vector<std::string_view> arguments{"--home=/a"};
    EXPECT_EQ(scan_option(arguments, "--home"), "/a");
}

struct TrimCase {
    std::string text;
    std::string expected;
};

class WhiteSpaceTrim : public ::testing::TestWithParam<TrimCase> {};

// Only code points in Unicode's White_Space set are removed. U+200B, U+FEFF and U+180E are outside
// that set and stay, as does a NUL.
TEST_P(WhiteSpaceTrim, RemovesUnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(trim_white_space(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WhiteSpaceTrim,
    ::testing::Values(TrimCase{"", ""}, TrimCase{"fr", "fr"}, TrimCase{" \t\n\v\f\rfr\r\n", "fr"},
                      TrimCase{"\u0085\u00a0\u1680fr\u2000\u2001\u2002", "fr"},
                      TrimCase{"\u2003\u2004\u2005\u2006\u2007fr\u2008\u2009\u200a", "fr"},
                      TrimCase{"\u2028\u2029\u202ffr\u205f\u3000", "fr"}, TrimCase{" \u3000 ", ""},
                      // Inner white space stays; look-alikes outside White_Space are kept.
                      TrimCase{" f r ", "f r"}, TrimCase{"\u200bfr", "\u200bfr"},
                      TrimCase{"fr\ufeff", "fr\ufeff"}, TrimCase{"\u180efr", "\u180efr"},
                      TrimCase{std::string{"fr\0", 3}, std::string{"fr\0", 3}}));

struct ContentCase {
    std::string content;
    std::optional<Language> expected;
};

class StoredPreferenceContent : public ::testing::TestWithParam<ContentCase> {};

// Each case writes language.txt into a fresh directory and reads it back through
// read_stored_preference.
TEST_P(StoredPreferenceContent, AcceptsOneTrimmedCodeWithinSixteenBytes) {
    const testing::TempDir home;
    home.write("language.txt", GetParam().content);
    EXPECT_EQ(read_stored_preference(home.path()), GetParam().expected);
}

// After trimming, the text must be exactly one lower-case code, so FR, fr-FR and system give
// nothing, and a leading U+200B is not trimmed. For the 16-byte cut: "de" plus 14 spaces and junk
// keeps only de and the spaces. 15 spaces and "de" keep only d. "ja", 12 spaces and the two-byte
// U+00A0 fill exactly 16 bytes and trim to ja. With 13 spaces, the 16th byte is the first half of
// U+00A0, which is invalid UTF-8.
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

// No language.txt, a directory that does not exist, and a directory where the file should be all
// give nullopt rather than an error.
TEST(StoredPreference, MissingOrUnreadableFileGivesNone) {
    const testing::TempDir home;
    EXPECT_EQ(read_stored_preference(home.path()), std::nullopt);
    EXPECT_EQ(read_stored_preference(home.path() / "absent"), std::nullopt);

    std::filesystem::create_directory(home.path() / "language.txt");
    EXPECT_EQ(read_stored_preference(home.path()), std::nullopt);
}

// Opening a FIFO for reading normally blocks until a writer appears, so this test would hang if
// the read waited.
TEST(StoredPreference, FifoGivesNoneWithoutWaitingForAWriter) {
    const testing::TempDir home;
    ASSERT_EQ(::mkfifo((home.path() / "language.txt").c_str(), 0600), 0);
    EXPECT_EQ(read_stored_preference(home.path()), std::nullopt);
}

// get gives English until a set succeeds, and only the first set succeeds.
TEST(LanguageCell, ReadsEnglishUntilWrittenThenKeepsTheFirstValue) {
    LanguageCell cell;
    EXPECT_EQ(cell.get(), Language::English);
    EXPECT_TRUE(cell.set(Language::German));
    EXPECT_FALSE(cell.set(Language::French));
    EXPECT_EQ(cell.get(), Language::German);
}

TEST(LanguageCell, ConcurrentWritersLeaveExactlyOneWinner) {
    LanguageCell cell;
    constexpr std::array languages{Language::Chinese, Language::Japanese, Language::German,
                                   Language::French};
    std::array<bool, languages.size()> won{};
    {
        std::vector<testing::JoiningThread> threads;
        for (std::size_t i = 0; i < languages.size(); ++i) {
            // Four threads race to set the cell. won is read only after the block holding the
            // threads has closed.
            threads.emplace_back([&, i] { won[i] = cell.set(languages[i]); });
        }
    }
    ASSERT_EQ(std::ranges::count(won, true), 1);
    // The index of the only true entry names the language the cell must now hold.
    EXPECT_EQ(cell.get(),
              languages[static_cast<std::size_t>(std::ranges::find(won, true) - won.begin())]);
}

// The order of the sources, with the stored preference in a directory of the
// test's own.
struct ChoiceCase {
    std::string name;
    std::vector<std::string_view> arguments;  // after the program path
    // These are values for the variables start-up reads; any such variable not listed is unset.
    std::map<std::string, std::string> environment;
    std::optional<std::string> stored;  // language.txt
    Language expected;
};

class LanguageChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(LanguageChoice, PicksTheFirstSourceThatNamesALanguage) {
    const ChoiceCase& c = GetParam();
    const testing::TempDir home;
    // This is held for the whole test, so the variables stay as set until choose_language has run,
    // and are put back when it goes.
    const auto environment = language_environment(c.environment);
    if (c.stored) {
        home.write("language.txt", *c.stored);
    }
    std::vector<std::string_view> arguments{"pellamy-tray"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());

    // scan_option gives nullopt when --lang is absent, trailing or after --. An empty or invalid
    // value is still passed on for choose_language to judge.
    EXPECT_EQ(choose_language(scan_option(arguments, "--lang"), home.path()), c.expected);
}

// A lone 0xff byte, which is never valid UTF-8.
const std::string invalid = "\xff";

// The cases give the rules. An empty source, or one that is not valid UTF-8, is skipped and the
// next source decides. A valid value naming an unknown language, such as pt in LC_ALL or
// PELLAMY_LANG, decides English without looking further. An empty --lang= also decides English,
// but a trailing --lang or one after -- counts as absent. A stored file that is not exactly a code
// leaves the choice to the locale.
INSTANTIATE_TEST_SUITE_P(
    Table, LanguageChoice,
    ::testing::Values(
        ChoiceCase{"NothingSet", {}, {}, {}, Language::English},
        // The locale variables, LC_ALL first.
        ChoiceCase{"LangChineseUtf8", {}, {{"LANG", "zh_CN.UTF-8"}}, {}, Language::Chinese},
        ChoiceCase{"LangJapanese", {}, {{"LANG", "ja_JP"}}, {}, Language::Japanese},
        ChoiceCase{"LcAllEuro", {}, {{"LC_ALL", "de_DE@euro"}}, {}, Language::German},
        ChoiceCase{"LangPortuguese", {}, {{"LANG", "pt_BR"}}, {}, Language::English},
        ChoiceCase{"LangC", {}, {{"LANG", "C"}}, {}, Language::English},
        ChoiceCase{"LangPosix", {}, {{"LANG", "POSIX"}}, {}, Language::English},
        ChoiceCase{
            "LcAllBeforeLang", {}, {{"LC_ALL", "fr_FR"}, {"LANG", "de_DE"}}, {}, Language::French},
        ChoiceCase{"LcMessagesBeforeLang",
                   {},
                   {{"LC_MESSAGES", "ja"}, {"LANG", "de"}},
                   {},
                   Language::Japanese},
        ChoiceCase{"EmptyLcAllSkipped", {}, {{"LC_ALL", ""}, {"LANG", "de"}}, {}, Language::German},
        ChoiceCase{"InvalidLcAllSkipped",
                   {},
                   {{"LC_ALL", "fr" + invalid}, {"LANG", "de"}},
                   {},
                   Language::German},
        ChoiceCase{"UnknownLcAllStillDecides",
                   {},
                   {{"LC_ALL", "pt"}, {"LANG", "de"}},
                   {},
                   Language::English},
        // PELLAMY_LANG.
        ChoiceCase{"PellamyLangUpperCase", {}, {{"PELLAMY_LANG", "ZH"}}, {}, Language::Chinese},
        ChoiceCase{"PellamyLangEmptySkipped",
                   {},
                   {{"PELLAMY_LANG", ""}, {"LANG", "de_DE"}},
                   {},
                   Language::German},
        ChoiceCase{"PellamyLangInvalidSkipped",
                   {},
                   {{"PELLAMY_LANG", invalid}, {"LANG", "de_DE"}},
                   {},
                   Language::German},
        ChoiceCase{"PellamyLangBeforeLcAll",
                   {},
                   {{"PELLAMY_LANG", "ja"}, {"LC_ALL", "fr"}},
                   {},
                   Language::Japanese},
        ChoiceCase{"PellamyLangUnknownIsEnglish",
                   {},
                   {{"PELLAMY_LANG", "pt"}, {"LANG", "de"}},
                   {},
                   Language::English},
        // --lang.
        ChoiceCase{"LangOptionWithEquals", {"--lang=ja"}, {}, {}, Language::Japanese},
        ChoiceCase{"LangOptionSeparate", {"--lang", "ja"}, {}, {}, Language::Japanese},
        ChoiceCase{"LangOptionBeforePellamyLang",
                   {"--lang", "ja"},
                   {{"PELLAMY_LANG", "fr"}},
                   {},
                   Language::Japanese},
        ChoiceCase{"LangOptionEmptyStillDecides",
                   {"--lang="},
                   {{"PELLAMY_LANG", "fr"}},
                   {},
                   Language::English},
        ChoiceCase{"LangOptionLastWins", {"--lang", "de", "--lang=fr"}, {}, {}, Language::French},
        ChoiceCase{
            "LangOptionTrailing", {"--lang"}, {{"PELLAMY_LANG", "fr"}}, {}, Language::French},
        ChoiceCase{"LangOptionAfterDoubleDash",
                   {"--", "--lang", "ja"},
                   {{"LANG", "de"}},
                   {},
                   Language::German},
        ChoiceCase{"LangOptionInvalidSkipped",
                   {"--lang", "ja\xff"},
                   {{"LANG", "de"}},
                   {},
                   Language::German},
        ChoiceCase{"LangOptionInvalidWithEqualsSkipped",
                   {"--lang=ja\xff"},
                   {{"LANG", "de"}},
                   {},
                   Language::German},
        // The stored preference, between PELLAMY_LANG and the locale.
        ChoiceCase{"StoredBeforeLocale", {}, {{"LANG", "de_DE"}}, "ja\n", Language::Japanese},
        ChoiceCase{"PellamyLangBeforeStored",
                   {},
                   {{"PELLAMY_LANG", "fr"}, {"LANG", "de_DE"}},
                   "ja\n",
                   Language::French},
        ChoiceCase{"LangOptionBeforeStored", {"--lang=de"}, {}, "ja", Language::German},
        ChoiceCase{"StoredEnglishBeforeLocale", {}, {{"LC_ALL", "de_DE"}}, "en", Language::English},
        ChoiceCase{"StoredSpacesTrimmed", {}, {{"LANG", "de"}}, " \u3000fr \n", Language::French},
        ChoiceCase{"StoredUpperCaseLeavesLocale", {}, {{"LANG", "de"}}, "FR", Language::German},
        ChoiceCase{"StoredLocaleFormLeavesLocale", {}, {{"LANG", "de"}}, "fr-FR", Language::German},
        ChoiceCase{"StoredWordLeavesLocale", {}, {{"LANG", "de"}}, "system", Language::German}),
    [](const auto& test) { return test.param.name; });

// With no --lang and no directory, language.txt is never read. PELLAMY_LANG and the other locale
// variables are unset, so LANG=fr_FR decides French.
TEST(LanguageChoice, WithoutADirectoryTheLocaleDecides) {
    const auto environment = language_environment({{"LANG", "fr_FR"}});
    EXPECT_EQ(choose_language(std::nullopt, std::nullopt), Language::French);
}

}  // namespace
}  // namespace pellamy::i18n
