/*
 * Drives Startup in-process through both of its halves. begin picks the interface language from a
 * raw scan of arguments, variables and files before the command-line parser runs. settle takes the
 * parsed Args and decides the home, configuration file, dashboard port, browser flag and final
 * language. StartupInRoot builds each case in a fresh root that is also HOME, and start() replays
 * the program's order of begin, parse, then settle. Table suites pin the precedence of flags,
 * variables, files and defaults, and the one-line messages for failures.
 */
#include "startup.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "i18n/language_environment.hpp"
#include "support/temp_dir.hpp"

namespace pellamy {
namespace {

namespace fs = std::filesystem;
using i18n::Language;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Replaces every "{root}" with root, where 6 is the length of "{root}". The search resumes after
// the inserted text, so a root that itself contained "{root}" would not be expanded again.
// Example: "{root}/a:{root}" with root "/t" becomes "/t/a:/t".
std::string with_root(std::string text, const std::string& root) {
    for (auto at = text.find("{root}"); at != std::string::npos; at = text.find("{root}", at)) {
        text.replace(at, 6, root);
        at += root.size();
    }
    return text;
}

// "{root}" in arguments, variables and files stands for a fresh temporary
// directory, which is also HOME; every other variable start-up reads is unset.
class StartupInRoot : public ::testing::Test {
protected:
    // Declared before root_text, so it exists when root_text is initialised from its path.
    testing::TempDir root;
    std::string root_text = root.path().string();
    // Holds the guards returned by language_environment so the chosen variables stay in force for
    // the whole test.
    std::deque<testing::ScopedEnv> environment;
    // argv[0] comes first, as in a real run. ChoosesTheLanguageAgainFromTheSettledHome overwrites
    // it to mislead the raw scan.
    std::vector<std::string> arguments{"pellamy-tray"};

    // Must run before begin() or start(). HOME is always the root unless a case sets HOME itself,
    // because later entries in values replace the default. Files are written under the root, with
    // {root} expanded in both the path and the content.
    void prepare(const std::vector<std::string>& given, const Pairs& variables,
                 const Pairs& files) {
        std::map<std::string, std::string> values{{"HOME", root_text}};
        for (const auto& [name, value] : variables) {
            values[name] = with_root(value, root_text);
        }
        // Replaces the whole set of guards, so each prepare call describes the complete
        // environment and is not added on top of a previous one.
        environment = i18n::language_environment(values);
        for (const auto& [path, content] : files) {
            root.write(with_root(path, root_text), with_root(content, root_text));
        }
        for (const auto& argument : given) {
            arguments.push_back(with_root(argument, root_text));
        }
    }

    // Only the first half: the language here comes from the raw scan alone, before any parser has
    // seen the arguments.
    Startup begin() const {
        const std::vector<std::string_view> views(arguments.begin(), arguments.end());
        return Startup::begin(views);
    }

    // Both halves with the parser between them, as the program runs them.
    std::expected<StartupSettings, core::Failure> start() const {
        // begin runs before the parser, matching the program, where the language is needed before
        // any command-line message can be shown.
        auto startup = begin();
        std::vector<const char*> argv;
        for (const auto& argument : arguments) {
            argv.push_back(argument.c_str());
        }
        // The parser takes argv in C form, so these pointers borrow from arguments, which outlives
        // the call.
        const auto args = parse_command_line(static_cast<int>(argv.size()), argv.data());
        EXPECT_TRUE(args.has_value());
        return std::move(startup).settle(args.value_or(Args{}));
    }
};

// The language, with the directory of language.txt chosen as the home will be.
struct ChoiceCase {
    std::string name;
    // The program path is added by the fixture and must not appear here.
    std::vector<std::string> arguments;  // after the program path
    Pairs environment;
    Pairs files;  // path under the root, content
    // The language begin() should report. A stored preference in the chosen home beats LANG
    // whenever one is found.
    Language expected;
};

class LanguageAtStartup : public StartupInRoot, public ::testing::WithParamInterface<ChoiceCase> {};

// Each row places language.txt files in several candidate homes, and the expected language shows
// which home the raw scan settled on.
TEST_P(LanguageAtStartup, LooksForTheStoredPreferenceInTheHome) {
    const ChoiceCase& c = GetParam();
    prepare(c.arguments, c.environment, c.files);
    EXPECT_EQ(begin().language(), c.expected);
}

// After "--", the words are operands rather than options, so the rows that put --home or --config
// there fall back to LANG or to the default home. An invalid or missing configuration file makes
// the scan ignore its storage_dir instead of failing. "~/store" expands against HOME, which is the
// root.
INSTANTIATE_TEST_SUITE_P(
    Table, LanguageAtStartup,
    ::testing::Values(ChoiceCase{"StoredInHomeOption",
                                 {"--home", "{root}/home"},
                                 {{"LANG", "de_DE"}},
                                 {{"home/language.txt", "ja\n"}},
                                 Language::Japanese},
                      ChoiceCase{"StoredInPellamyHome",
                                 {},
                                 {{"PELLAMY_HOME", "{root}/home"}, {"LANG", "de"}},
                                 {{"home/language.txt", "ja"}},
                                 Language::Japanese},
                      ChoiceCase{"HomeOptionBeforePellamyHome",
                                 {"--home", "{root}/home"},
                                 {{"PELLAMY_HOME", "{root}/other"}},
                                 {{"home/language.txt", "ja"}, {"other/language.txt", "de"}},
                                 Language::Japanese},
                      ChoiceCase{"HomeOptionAfterDoubleDash",
                                 {"--", "--home", "{root}/home"},
                                 {{"LANG", "de"}},
                                 {{"home/language.txt", "ja"}},
                                 Language::German},
                      // The directory of language.txt: the home start-up would choose.
                      ChoiceCase{"StoredInDefaultHome",
                                 {},
                                 {{"LANG", "fr"}},
                                 {{".local/share/pellamy/language.txt", "de"}},
                                 Language::German},
                      ChoiceCase{"StoredInStorageDirOfConfigOption",
                                 {"--config", "{root}/config.toml"},
                                 {{"LANG", "de"}},
                                 {{"config.toml", "storage_dir = \"{root}/store\"\n"},
                                  {"store/language.txt", "fr"}},
                                 Language::French},
                      // Paths that are not UTF-8, in either spelling.
                      ChoiceCase{"StoredInStorageDirOfConfigOptionNotUtf8",
                                 {"--config={root}/\xff.toml"},
                                 {{"LANG", "de"}},
                                 {{"\xff.toml", "storage_dir = \"{root}/store\"\n"},
                                  {"store/language.txt", "fr"}},
                                 Language::French},
                      ChoiceCase{"StoredInHomeOptionNotUtf8",
                                 {"--home={root}/\xfe"},
                                 {{"LANG", "de"}},
                                 {{"\xfe/language.txt", "fr"}},
                                 Language::French},
                      ChoiceCase{"StoredInStorageDirOfPellamyConfig",
                                 {},
                                 {{"PELLAMY_CONFIG", "{root}/config.toml"}, {"LANG", "de"}},
                                 {{"config.toml", "storage_dir = \"store\"\n"},
                                  {"store/language.txt", "fr"}},
                                 Language::French},
                      ChoiceCase{"StoredInStorageDirOfDefaultConfig",
                                 {},
                                 {{"LANG", "de"}},
                                 {{".config/pellamy/config.toml", "storage_dir = \"~/store\"\n"},
                                  {"store/language.txt", "fr"}},
                                 Language::French},
                      ChoiceCase{"HomeOptionBeforeStorageDir",
                                 {"--home", "{root}/home", "--config={root}/config.toml"},
                                 {},
                                 {{"config.toml", "storage_dir = \"{root}/store\"\n"},
                                  {"store/language.txt", "fr"},
                                  {"home/language.txt", "ja"}},
                                 Language::Japanese},
                      ChoiceCase{"PellamyHomeBeforeStorageDir",
                                 {"--config", "{root}/config.toml"},
                                 {{"PELLAMY_HOME", "{root}/home"}},
                                 {{"config.toml", "storage_dir = \"{root}/store\"\n"},
                                  {"store/language.txt", "fr"},
                                  {"home/language.txt", "ja"}},
                                 Language::Japanese},
                      // A configuration that does not load is dropped silently.
                      ChoiceCase{"InvalidConfigFallsBackToDefaultHome",
                                 {"--config", "{root}/config.toml"},
                                 {{"LANG", "fr"}},
                                 {{"config.toml", "storage_dir = \"{root}/store\"\ncolour = 1\n"},
                                  {"store/language.txt", "ja"},
                                  {".local/share/pellamy/language.txt", "de"}},
                                 Language::German},
                      ChoiceCase{"InvalidConfigKeepsHomeOption",
                                 {"--config", "{root}/config.toml", "--home", "{root}/home"},
                                 {{"LANG", "fr"}},
                                 {{"config.toml", "storage_dir = ["},
                                  {"home/language.txt", "ja"},
                                  {".local/share/pellamy/language.txt", "de"}},
                                 Language::Japanese},
                      ChoiceCase{"MissingConfigOptionFileFallsBackToDefaultHome",
                                 {"--config", "{root}/absent.toml"},
                                 {{"LANG", "fr"}},
                                 {{".local/share/pellamy/language.txt", "de"}},
                                 Language::German},
                      ChoiceCase{"EmptyConfigOptionFallsBackToDefaultHome",
                                 {"--config="},
                                 {{"LANG", "fr"}},
                                 {{".local/share/pellamy/language.txt", "de"}},
                                 Language::German},
                      ChoiceCase{"ConfigOptionAfterDoubleDash",
                                 {"--", "--config", "{root}/config.toml"},
                                 {{"LANG", "fr"}},
                                 {{"config.toml", "storage_dir = \"{root}/store\"\n"},
                                  {"store/language.txt", "ja"},
                                  {".local/share/pellamy/language.txt", "de"}},
                                 Language::German}),
    [](const auto& test) { return test.param.name; });

// The settings each come from their flag, else their variable, else the file,
// else the default; "" as a path means none.
struct SettleCase {
    // Used as the generated test name, so each name must be unique and a valid identifier.
    std::string name;
    std::vector<std::string> arguments;
    Pairs environment;
    Pairs files;
    // Compared after fs::canonical, which requires the directory to exist, so every passing row
    // shows that settle created the home.
    std::string home;
    // "" stands for no configuration file: settings->config_file is compared through value_or("").
    std::string config_file;
    std::uint16_t port;
    bool open_browser;
};

class StartupSettle : public StartupInRoot, public ::testing::WithParamInterface<SettleCase> {};

// Each row varies one source of a setting, and every other setting is expected at its default:
// home under .local/share/pellamy, no file, port 0, browser opened.
TEST_P(StartupSettle, DecidesEachSettingOnce) {
    const SettleCase& c = GetParam();
    prepare(c.arguments, c.environment, c.files);
    const auto settings = start();
    ASSERT_TRUE(settings.has_value()) << settings.error().message;
    EXPECT_EQ(settings->home, fs::canonical(with_root(c.home, root_text)));
    EXPECT_EQ(settings->config_file.value_or(""), with_root(c.config_file, root_text));
    EXPECT_EQ(settings->port, c.port);
    EXPECT_EQ(settings->open_browser, c.open_browser);
}

// Each file sets a different port, so the port in the settings shows which of the three
// configurations was loaded: 1 default, 2 variable, 3 option.
const Pairs three_files{{".config/pellamy/config.toml", "[desktop]\nport = 1\n"},
                        {"env.toml", "[desktop]\nport = 2\n"},
                        {"option.toml", "[desktop]\nport = 3\n"}};
// A relative storage_dir used with --config {root}/config.toml. The rows expect it to resolve to
// {root}/store when no --home or PELLAMY_HOME is given.
const Pairs stored_home{{"config.toml", "storage_dir = \"store\"\n"}};
// Compared after expansion and canonicalisation, like every expected home.
const std::string default_home = "{root}/.local/share/pellamy";

// In DashboardFlagsBeforeVariables, settling succeeds even though PELLAMY_WEBUI_PORT is junk, so
// with --port given the variable is not rejected. In DashboardVariablesBeforeFile, "+8080" is
// accepted as a port and "0" turns the browser off, overriding the file's 9000 and true.
INSTANTIATE_TEST_SUITE_P(
    Table, StartupSettle,
    ::testing::Values(SettleCase{"Defaults", {}, {}, {}, default_home, "", 0, true},
                      SettleCase{"ConfigOptionBeforeVariable",
                                 {"--config", "{root}/option.toml"},
                                 {{"PELLAMY_CONFIG", "{root}/env.toml"}},
                                 three_files,
                                 default_home,
                                 "{root}/option.toml",
                                 3,
                                 true},
                      SettleCase{"ConfigVariableBeforeDefault",
                                 {},
                                 {{"PELLAMY_CONFIG", "{root}/env.toml"}},
                                 three_files,
                                 default_home,
                                 "{root}/env.toml",
                                 2,
                                 true},
                      SettleCase{"DefaultConfig",
                                 {},
                                 {},
                                 three_files,
                                 default_home,
                                 "{root}/.config/pellamy/config.toml",
                                 1,
                                 true},
                      SettleCase{"ConfigOptionNotUtf8",
                                 {"--config={root}/\xff.toml"},
                                 {},
                                 {{".config/pellamy/config.toml", "[desktop]\nport = 1\n"},
                                  {"\xff.toml", "[desktop]\nport = 7\n"}},
                                 default_home,
                                 "{root}/\xff.toml",
                                 7,
                                 true},
                      SettleCase{"HomeOptionBeforeVariable",
                                 {"--home", "{root}/option", "--config", "{root}/config.toml"},
                                 {{"PELLAMY_HOME", "{root}/env"}},
                                 stored_home,
                                 "{root}/option",
                                 "{root}/config.toml",
                                 0,
                                 true},
                      SettleCase{"HomeVariableBeforeStorageDir",
                                 {"--config", "{root}/config.toml"},
                                 {{"PELLAMY_HOME", "{root}/env"}},
                                 stored_home,
                                 "{root}/env",
                                 "{root}/config.toml",
                                 0,
                                 true},
                      SettleCase{"StorageDirBeforeDefaultHome",
                                 {"--config", "{root}/config.toml"},
                                 {},
                                 stored_home,
                                 "{root}/store",
                                 "{root}/config.toml",
                                 0,
                                 true},
                      SettleCase{"DashboardFlagsBeforeVariables",
                                 {"--port", "7000", "--no-open"},
                                 {{"PELLAMY_WEBUI_PORT", "junk"}, {"PELLAMY_OPEN_BROWSER", "1"}},
                                 {},
                                 default_home,
                                 "",
                                 7000,
                                 false},
                      SettleCase{"DashboardVariablesBeforeFile",
                                 {"--config", "{root}/config.toml"},
                                 {{"PELLAMY_WEBUI_PORT", "+8080"}, {"PELLAMY_OPEN_BROWSER", "0"}},
                                 {{"config.toml", "[desktop]\nport = 9000\nopen_browser = true\n"}},
                                 default_home,
                                 "{root}/config.toml",
                                 8080,
                                 false}),
    [](const auto& test) { return test.param.name; });

// The expected message is the Failure text alone. The "Pellamy tray: " prefix seen in process
// output is not part of it.
struct SettleFailureCase {
    std::string name;
    std::vector<std::string> arguments;
    Pairs environment;
    Pairs files;
    std::string message;
};

class StartupSettleFailure : public StartupInRoot,
                             public ::testing::WithParamInterface<SettleFailureCase> {};

// Each row must fail in settle rather than in the parser, because start() expects the parse to
// succeed.
TEST_P(StartupSettleFailure, ReportsOneLine) {
    const SettleFailureCase& c = GetParam();
    prepare(c.arguments, c.environment, c.files);
    const auto settings = start();
    ASSERT_FALSE(settings.has_value());
    EXPECT_EQ(settings.error().message, c.message);
}

// A PELLAMY_CONFIG set to "" fails, unlike "--config=", which the language scan treats as absent.
// A configuration the raw scan silently dropped is still reported here. An empty PELLAMY_HOME
// fails when the directory is made.
INSTANTIATE_TEST_SUITE_P(
    Table, StartupSettleFailure,
    ::testing::Values(SettleFailureCase{"MissingConfigVariableFile",
                                        {},
                                        {{"PELLAMY_CONFIG", "{root}/absent.toml"}},
                                        {},
                                        "Could not read configuration file"},
                      SettleFailureCase{"EmptyConfigVariable",
                                        {},
                                        {{"PELLAMY_CONFIG", ""}},
                                        {},
                                        "cannot make an empty path absolute"},
                      SettleFailureCase{
                          "InvalidConfigReportedAfterTheLanguageIgnoredIt",
                          {"--config", "{root}/bad.toml"},
                          {},
                          {{"bad.toml", "colour = 1\n"}},
                          "Invalid configuration; check TOML syntax, field names and types"},
                      // Set but empty is still set: no directory can be made of it.
                      SettleFailureCase{"EmptyHomeVariable",
                                        {},
                                        {{"PELLAMY_HOME", ""}},
                                        {},
                                        "storage operation failed: No such file or directory"}),
    [](const auto& test) { return test.param.name; });

// A trailing space makes "80 " an invalid port. The home directory already exists after the
// failure, which shows the home is prepared before the port is checked.
TEST_F(StartupInRoot, PreparesTheHomeBeforeCheckingTheDashboardSettings) {
    prepare({"--home", "{root}/home"}, {{"PELLAMY_WEBUI_PORT", "80 "}}, {});
    const auto settings = start();
    ASSERT_FALSE(settings.has_value());
    EXPECT_EQ(settings.error().message, "PELLAMY_WEBUI_PORT must be a port from 0 to 65535");
    EXPECT_TRUE(fs::is_directory(root.path() / "home"));
}

// A program path that looks like the option misleads the raw scan, not the
// parser: the stored preference is read again from the home settled on.
TEST_F(StartupInRoot, ChoosesTheLanguageAgainFromTheSettledHome) {
    // LANG is ja in both phases, but each stored preference outranks it, so the two expectations
    // show which home each phase read from.
    prepare({}, {{"PELLAMY_CONFIG", "{root}/settled.toml"}, {"LANG", "ja"}},
            {{"scanned.toml", "storage_dir = \"scanned\"\n"},
             {"scanned/language.txt", "fr"},
             {"settled.toml", "storage_dir = \"settled\"\n"},
             {"settled/language.txt", "de"}});
    // argv[0] now reads like a --config option. The raw scan takes it and finds French in the
    // scanned home. The parser skips the program path, so settle follows PELLAMY_CONFIG to the
    // settled home.
    arguments.front() = "--config=" + root_text + "/scanned.toml";
    EXPECT_EQ(begin().language(), Language::French);
    // start() calls begin() again, so this settle begins from the French choice and must still
    // replace it with the settled home's preference.
    const auto settings = start();
    ASSERT_TRUE(settings.has_value()) << settings.error().message;
    EXPECT_EQ(settings->home, fs::canonical(root.path() / "settled"));
    EXPECT_EQ(settings->language, Language::German);
}

// --lang fr outranks LANG de_DE during the scan, and settle keeps that choice instead of
// recomputing it from the environment.
TEST_F(StartupInRoot, CarriesTheLanguageChosenBeforeTheParser) {
    prepare({"--lang", "fr"}, {{"LANG", "de_DE"}}, {});
    const auto settings = start();
    ASSERT_TRUE(settings.has_value()) << settings.error().message;
    EXPECT_EQ(settings->language, Language::French);
}

}  // namespace
}  // namespace pellamy
