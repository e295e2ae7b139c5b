/*
 * Turns the tray's command line into Args with CLI11, or into a ParseExit status after CLI11 has
 * printed help, the version or an error. Before CLI11 parses, refuse_misread_values scans the raw
 * words for two slips the parser would accept. It throws CLI11's own ParseError types, so a single
 * catch handles both its errors and the parser's. Each option may appear at most once, and --open
 * excludes --no-open. --lang is checked but not kept; home and config are set only when given, and
 * the port is read by the same parse_port that validated it.
 */
#include "command_line.hpp"

#include <CLI/CLI.hpp>
#include <iostream>
#include <string_view>

#include "config/desktop_settings.hpp"

namespace pellamy {
namespace {

// Usage errors end with this status; help and version end with 0.
constexpr int usage_error_status = 2;

// A CLI11 validator accepts on an empty returned string and rejects with any other string as its
// message.
const CLI::Validator non_empty{[](const std::string& value) {
                                   return value.empty() ? std::string{"value must not be empty"}
                                                        : std::string{};
                               },
                               ""};

const CLI::Validator port_number{
    [](const std::string& value) {
        // The same function reads the value after parsing, so a port that passes here always
        // parses there; "65536" is refused.
        return config::parse_port(value) ? std::string{}
                                         : std::string{"value must be an integer from 0 to 65535"};
    },
    ""};

std::string program_name(int argc, const char* const* argv) {
    // Without argv[0] the help falls back to a fixed program name.
    if (argc < 1 || argv[0] == nullptr) {
        return "pellamy-tray";
    }
    // Only the file name is kept, so "/usr/bin/pellamy-tray" shows as "pellamy-tray".
    return std::filesystem::path{argv[0]}.filename().string();
}

bool ends_with_success(const CLI::ParseError& error) {
    // CLI11 reports help and version requests as ParseError exceptions; only these three end with
    // status 0.
    return dynamic_cast<const CLI::CallForHelp*>(&error) != nullptr ||
           dynamic_cast<const CLI::CallForAllHelp*>(&error) != nullptr ||
           dynamic_cast<const CLI::CallForVersion*>(&error) != nullptr;
}

// The parser takes the word after an option as its value whatever it looks
// like, and lets a flag take a value after "=". Either hides a slip: a value
// that begins with "-" must be written with "=", and flags take no value.
void refuse_misread_values(const CLI::App& app, int argc, const char* const* argv) {
    for (int index = 1; index < argc; ++index) {
        const std::string_view word{argv[index]};
        // Words after "--" are positional and are not checked.
        if (word == "--") {
            return;
        }
        // The name is the word up to "=": "--port=-1" gives "--port", and a word without "=" gives
        // a name equal to the word.
        const std::string name{word.substr(0, word.find('='))};
        // Only long options are looked up; short forms such as -V pass through unchecked.
        const CLI::Option* option =
            name.starts_with("--") ? app.get_option_no_throw(name) : nullptr;
        if (option == nullptr) {
            continue;
        }
        const bool is_flag = option->get_items_expected_max() == 0;
        if (is_flag && name != word) {
            throw CLI::ArgumentMismatch::FlagOverride(name);
        }
        // "--port -5" throws because the next word starts with "-", while "--port=-5" passes
        // because name differs from word; an ordinary value such as "--home x" is skipped so it is
        // not read as an option.
        if (!is_flag && name == word && index + 1 < argc) {
            if (std::string_view{argv[index + 1]}.starts_with('-')) {
                throw CLI::ArgumentMismatch::TypedAtLeast(name, 1, option->get_type_name());
            }
            ++index;
        }
    }
}

// count() tells a given option from an untouched variable, so an option not given yields none
// instead of an empty string.
std::optional<std::string> value_of(const CLI::Option* option, const std::string& value) {
    return option->count() > 0 ? std::optional{value} : std::nullopt;
}

}  // namespace

std::optional<bool> DesktopArgs::browser_override() const {
    if (open) {
        return true;
    }
    if (no_open) {
        return false;
    }
    return std::nullopt;
}

std::expected<Args, ParseExit> parse_command_line(int argc, const char* const* argv) {
    CLI::App app{"Pellamy desktop status tray", program_name(argc, argv)};
    app.set_version_flag("-V,--version", "pellamy 0.1.3");

    std::string lang;  // checked here; start-up chose the language from the raw arguments
    std::string home;
    std::string config;
    std::string port;
    DesktopArgs desktop;

    // With Throw, a second occurrence of an option is a usage error instead of one value replacing
    // the other.
    const auto once = CLI::MultiOptionPolicy::Throw;
    app.add_option("--lang", lang)
        ->type_name("LANG")
        ->check(CLI::IsMember({"en", "zh", "ja", "de", "fr"}))
        ->multi_option_policy(once);
    // Start-up reads PELLAMY_HOME and PELLAMY_CONFIG itself, before the parser
    // runs; the help names them all the same.
    auto* home_option = app.add_option("--home", home)
                            ->type_name("HOME")
                            ->option_text("HOME (Env:PELLAMY_HOME)")
                            ->check(non_empty)
                            ->multi_option_policy(once);
    auto* config_option = app.add_option("--config", config)
                              ->type_name("CONFIG")
                              ->option_text("CONFIG (Env:PELLAMY_CONFIG)")
                              ->check(non_empty)
                              ->multi_option_policy(once);
    auto* port_option =
        app.add_option("--port", port, "Local dashboard port; zero selects an available port.")
            ->type_name("PORT")
            ->check(port_number)
            ->multi_option_policy(once);
    auto* no_open_option =
        app.add_flag("--no-open", desktop.no_open, "Start without opening a browser window.")
            ->multi_option_policy(once);
    app.add_flag("--open", desktop.open,
                 "Open a browser window even when configuration disables it.")
        ->multi_option_policy(once)
        ->excludes(no_open_option);

    try {
        // Runs before parse so that its exceptions reach the same catch and are printed by
        // app.exit.
        refuse_misread_values(app, argc, argv);
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // app.exit prints help and version to std::cout and errors to std::cerr.
        app.exit(error, std::cout, std::cerr);
        return std::unexpected{ParseExit{ends_with_success(error) ? 0 : usage_error_status}};
    }

    Args args;
    args.home = value_of(home_option, home);
    args.config = value_of(config_option, config);
    // The port is set only when given, so "--port 0" gives port 0, which the help says selects an
    // available port, as distinct from none.
    if (port_option->count() > 0) {
        desktop.port = config::parse_port(port);
    }
    args.desktop = desktop;
    return args;
}

}  // namespace pellamy
