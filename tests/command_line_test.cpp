#include "command_line.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace pellamy {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

struct UsageCase {
    std::vector<std::string> args;
    int status;
    std::string out_contains;  // empty: standard output must be empty
    std::string err_contains;  // empty: standard error must be empty
};

// Empty: the stream must be empty; otherwise it must hold the text.
::testing::Matcher<const std::string&> shows(const std::string& text) {
    if (text.empty()) {
        return IsEmpty();
    }
    return HasSubstr(text);
}

const std::string missing_config = "Pellamy tray: Could not read configuration file\n";

class CommandLineProcess : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CommandLineProcess, ExitsWithStatusAndOutput) {
    const UsageCase& c = GetParam();
    std::vector<std::string> argv{PELLAMY_TRAY_EXE};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto result = testing::run_process(argv);

    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_THAT(result.out, shows(c.out_contains));
    EXPECT_THAT(result.err, shows(c.err_contains));
    if (c.status == 2) {
        EXPECT_THAT(result.err, HasSubstr("--help"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineProcess,
    ::testing::Values(
        UsageCase{{"--version"}, 0, "pellamy 0.1.3\n", ""},
        UsageCase{{"-V"}, 0, "pellamy 0.1.3\n", ""},
        UsageCase{{"-h"}, 0, "Pellamy desktop status tray", ""},
        // Accepted: start-up goes on to read the (missing) configuration file.
        UsageCase{{"--lang", "zh", "--config", "/nonexistent.toml"}, 1, "", missing_config},
        UsageCase{
            {"--port", "0", "--no-open", "--config", "/nonexistent.toml"}, 1, "", missing_config},
        UsageCase{
            {"--port=65535", "--open", "--config", "/nonexistent.toml"}, 1, "", missing_config},
        UsageCase{{"--port", "+80", "--config", "/nonexistent.toml"}, 1, "", missing_config},
        UsageCase{{"--bogus"}, 2, "", "--bogus"}, UsageCase{{"extra"}, 2, "", "extra"},
        UsageCase{{"-p", "80"}, 2, "", "-p"}, UsageCase{{"--home"}, 2, "", "--home"},
        UsageCase{{"--home", ""}, 2, "", "--home"}, UsageCase{{"--home="}, 2, "", "--home"},
        UsageCase{{"--config", ""}, 2, "", "--config"}, UsageCase{{"--lang", ""}, 2, "", "--lang"},
        UsageCase{{"--lang", "zh_CN"}, 2, "", "--lang"},
        UsageCase{{"--lang", "EN"}, 2, "", "--lang"},
        UsageCase{{"--port", "70000"}, 2, "", "--port"},
        UsageCase{{"--port", "65536"}, 2, "", "--port"},
        UsageCase{{"--port", "-1"}, 2, "", "--port"}, UsageCase{{"--port", "abc"}, 2, "", "--port"},
        UsageCase{{"--port", "0x50"}, 2, "", "--port"},
        UsageCase{{"--port", " 80"}, 2, "", "--port"},
        UsageCase{{"--port", "1e3"}, 2, "", "--port"},
        UsageCase{{"--port", "80", "--port", "81"}, 2, "", "--port"},
        UsageCase{{"--home", "/a", "--home", "/a"}, 2, "", "--home"},
        UsageCase{{"--open", "--open"}, 2, "", "--open"},
        UsageCase{{"--open", "--no-open"}, 2, "", "--open"},
        UsageCase{{"--no-open", "--open"}, 2, "", "--open"}));

// Start-up would go on past the parser here: the configuration loads and the
// home is prepared before an invalid port variable stops it.
TEST(CommandLineProcess, OptionsAreNeverTakenAsValues) {
    const testing::TempDir dir;
    const auto config = dir.write("config.toml", "");
    const auto cwd = dir.path() / "cwd";
    std::filesystem::create_directory(cwd);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(cwd);
    const std::vector<std::vector<std::string>> cases{
        {"--home", "--no-open"}, {"--home", "-x"}, {"--config", "--open"}, {"--lang", "-V"},
        {"--port", "-1"},        {"--home", "-"},  {"--open=false"},       {"--no-open=yes"},
        {"--open=true"},         {"--open="}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args.back() : ""));
        std::vector<std::string> argv{PELLAMY_TRAY_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto result = testing::run_process(
            argv, {"PELLAMY_CONFIG=" + config.string(), "PELLAMY_WEBUI_PORT=bad"});
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_THAT(result.err, HasSubstr(args.front().substr(0, args.front().find('='))));
        EXPECT_TRUE(std::filesystem::is_empty(cwd))
            << "created before the command line was accepted";
    }
    std::filesystem::current_path(previous);
}

TEST(CommandLineHelp, ShowsDescriptionOptionsAndProgramName) {
    const auto result = testing::run_process({PELLAMY_TRAY_EXE, "--help"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_THAT(result.out, StartsWith("Pellamy desktop status tray\n"));
    EXPECT_THAT(result.out, HasSubstr("Usage: pellamy-tray"));
    for (const char* text : {"Local dashboard port; zero selects an available port.",
                             "Start without opening a browser window.",
                             "Open a browser window even when configuration disables it.",
                             "--lang LANG", "en,zh,ja,de,fr", "--home HOME", "PELLAMY_HOME",
                             "--config CONFIG", "PELLAMY_CONFIG", "--port PORT"}) {
        EXPECT_THAT(result.out, HasSubstr(text));
    }
    EXPECT_THAT(result.err, IsEmpty());
}

// Start-up tells a broken configuration only once the command line is accepted.
TEST(CommandLineProcess, BrokenConfigurationWaitsForTheParser) {
    const testing::TempDir dir;
    const auto config = dir.write("config.toml", "colour = 1\n");
    const std::vector<std::string> environment{"PELLAMY_CONFIG=" + config.string()};
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"--help"}, 0, "Pellamy desktop status tray", ""},
        {{"--version"}, 0, "pellamy 0.1.3\n", ""},
        {{"--bogus"}, 2, "", "--bogus"},
        {{"--open", "--no-open"}, 2, "", "--open"},
        {{},
         1,
         "",
         "Pellamy tray: Invalid configuration; check TOML syntax, field names and types\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{PELLAMY_TRAY_EXE};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(argv.back());
        const auto result = testing::run_process(argv, environment);
        EXPECT_EQ(result.exit_status, c.status);
        EXPECT_THAT(result.out, shows(c.out));
        EXPECT_THAT(result.err, shows(c.err));
        if (c.status != 1) {
            EXPECT_THAT(result.err, Not(HasSubstr("Pellamy tray:")));
        }
    }
}

// Parses in this process; the environment is start-up's to read, not the parser's.
class CommandLineValues : public ::testing::Test {
protected:
    testing::ScopedEnv home{"PELLAMY_HOME", "/from-env"};
    testing::ScopedEnv config{"PELLAMY_CONFIG", "/env.toml"};

    static Args parse(std::vector<const char*> args) {
        args.insert(args.begin(), "pellamy-tray");
        auto parsed = parse_command_line(static_cast<int>(args.size()), args.data());
        EXPECT_TRUE(parsed.has_value());
        return parsed.value_or(Args{});
    }
};

TEST_F(CommandLineValues, AbsentOptionsStayAbsent) {
    const Args args = parse({});
    EXPECT_FALSE(args.home);
    EXPECT_FALSE(args.config);
    EXPECT_FALSE(args.desktop.port);
    EXPECT_FALSE(args.desktop.browser_override());
}

TEST_F(CommandLineValues, GivenOptionsAreTaken) {
    const Args args = parse({"--lang=de", "--home", "/h", "--config", "c.toml", "--port", "0080"});
    EXPECT_EQ(args.home, "/h");
    EXPECT_EQ(args.config, "c.toml");
    EXPECT_EQ(args.desktop.port, 80);
}

TEST_F(CommandLineValues, ValueWrittenWithEqualsMayBeginWithAHyphen) {
    const Args args = parse({"--home=-x", "--config=--open", "--port", "80"});
    EXPECT_EQ(args.home, "-x");
    EXPECT_EQ(args.config, "--open");
    EXPECT_EQ(args.desktop.port, 80);
    EXPECT_FALSE(args.desktop.browser_override());
}

TEST_F(CommandLineValues, BrowserOverrideFollowsFlags) {
    EXPECT_EQ(parse({"--open"}).desktop.browser_override(), true);
    EXPECT_EQ(parse({"--no-open"}).desktop.browser_override(), false);
}

}  // namespace
}  // namespace pellamy
