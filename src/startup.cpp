/*
 * Decides the program's start-up settings in two passes around the command-line parser. begin()
 * reads the home and config environment variables, scans the raw arguments for --config, --lang
 * and --home, loads the configuration once and picks a language from the directory where the
 * stored preference is looked for. settle() consumes the Startup and reuses that configuration
 * when the parsed --config matches the scanned one. It then resolves and prepares the home,
 * chooses the language again if the home moved, and gathers the port and browser choice. Each step
 * in settle() returns its failure at once, so later steps run only after earlier ones succeed.
 */
#include "startup.hpp"

#include <string>
#include <utility>

#include "config/input.hpp"
#include "config/paths.hpp"

namespace pellamy {
namespace {

namespace fs = std::filesystem;

// The string is moved into the path, and an absent string stays absent.
std::optional<fs::path> as_path(std::optional<std::string> text) {
    if (!text) {
        return std::nullopt;
    }
    return fs::path{std::move(*text)};
}

// The flag when given, else the variable.
std::optional<fs::path> first_present(const std::optional<fs::path>& flag,
                                      const std::optional<fs::path>& variable) {
    return flag ? flag : variable;
}

// The raw scan and the parser differ only on odd arguments, such as a program
// path that looks like the option.
bool same_text(const std::optional<fs::path>& one, const std::optional<fs::path>& other) {
    // Equal when both are absent, or both are present with identical native strings; there is no
    // normalisation, so "a/b" and "a//b" differ and cost a second load.
    return one.has_value() == other.has_value() && (!one || one->native() == other->native());
}

// Keeps the value of any optional- or expected-like result and drops its error; Found needs only a
// bool test and operator*.
template <typename Found>
std::optional<fs::path> if_found(Found found) {
    if (!found) {
        return std::nullopt;
    }
    return std::move(*found);
}

// Where "language.txt" is looked for: the home start-up will choose, or, when
// the configuration does not load, the home value or the default home.
std::optional<fs::path> preference_directory(
    const std::expected<config::Configuration, core::Failure>& configuration,
    const std::optional<fs::path>& home) {
    // A loaded configuration decides the home from the given one; if that fails, the error is
    // dropped and no directory is known.
    if (configuration) {
        return if_found(configuration->home(home));
    }
    if (home) {
        return home;
    }
    // A failing default home also yields none, which preference_directory_ records as "could not
    // tell".
    return if_found(config::default_home());
}

}  // namespace

// configuration_ is declared after the four stored inputs, so they are already initialised when
// load() reads scanned_config_ and config_variable_.
Startup::Startup(std::optional<fs::path> home_variable, std::optional<fs::path> config_variable,
                 std::optional<fs::path> scanned_config, std::optional<std::string> scanned_lang)
    : home_variable_(std::move(home_variable)),
      config_variable_(std::move(config_variable)),
      scanned_config_(std::move(scanned_config)),
      scanned_lang_(std::move(scanned_lang)),
      configuration_(
          config::Configuration::load(first_present(scanned_config_, config_variable_))) {}

Startup Startup::begin(std::span<const std::string_view> arguments) {
    Startup startup{as_path(config::environment_variable("PELLAMY_HOME")),
                    as_path(config::environment_variable("PELLAMY_CONFIG")),
                    as_path(i18n::scan_option(arguments, "--config")),
                    i18n::scan_option(arguments, "--lang")};
    // The raw --home is not stored; settle() takes the home from the parsed arguments instead.
    const auto home =
        first_present(as_path(i18n::scan_option(arguments, "--home")), startup.home_variable_);
    startup.preference_directory_ = preference_directory(startup.configuration_, home);
    startup.language_ = i18n::choose_language(startup.scanned_lang_, startup.preference_directory_);
    return startup;
}

// Rvalue-qualified: it moves configuration_ out, so the Startup must not be used afterwards.
std::expected<StartupSettings, core::Failure> Startup::settle(const Args& args) && {
    // Moves the stored result, including a stored failure, only when the parser saw the same
    // --config text as the raw scan; otherwise it loads again from the parsed flag or the
    // variable.
    auto configuration =
        same_text(args.config, scanned_config_)
            ? std::move(configuration_)
            : config::Configuration::load(first_present(args.config, config_variable_));
    if (!configuration) {
        return std::unexpected{std::move(configuration.error())};
    }
    const auto home = configuration->home(first_present(args.home, home_variable_));
    if (!home) {
        return std::unexpected{home.error()};
    }
    // An empty preference_directory_ never equals a path, so a language begin() chose without a
    // directory is always chosen again here.
    if (preference_directory_ != *home) {
        language_ = i18n::choose_language(scanned_lang_, *home);
    }
    auto prepared = config::data_home(*home);
    if (!prepared) {
        return std::unexpected{std::move(prepared.error())};
    }
    const auto desktop = configuration->desktop(args.desktop.port, args.desktop.browser_override());
    if (!desktop) {
        return std::unexpected{desktop.error()};
    }
    return StartupSettings{
        .home = std::move(*prepared),
        .config_file = configuration->from_file ? std::optional{configuration->path} : std::nullopt,
        .port = desktop->port,
        .open_browser = desktop->open_browser,
        .language = language_,
    };
}

}  // namespace pellamy
