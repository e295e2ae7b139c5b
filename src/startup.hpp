#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "command_line.hpp"
#include "config/configuration.hpp"
#include "core/failure.hpp"
#include "i18n/language.hpp"

namespace pellamy {

// The settings the tray runs with, each decided once, here.
struct StartupSettings {
    std::filesystem::path home;                        // prepared, canonical
    std::optional<std::filesystem::path> config_file;  // only when a file was read
    std::uint16_t port = 0;                            // 0: any free port
    bool open_browser = true;
    i18n::Language language = i18n::Language::English;
};

// Start-up in its two halves around the command-line parser. Every setting
// is its flag, else its variable, else the configuration file, else the
// default; each variable is read once, here or in the part of config/ that
// owns it.
class Startup {
public:
    // Before the parser: reads PELLAMY_HOME and PELLAMY_CONFIG, loads the
    // configuration the raw arguments name, keeping any failure for later, and
    // chooses the language from the raw arguments, the environment and the
    // stored preference. Never fails and never prints.
    static Startup begin(std::span<const std::string_view> arguments);

    // The language the raw arguments led to; settle() may choose again.
    i18n::Language language() const { return language_; }

    // After the parser: the configuration (loaded again only when the parser
    // read another --config than the raw scan did), the home directory,
    // prepared, then the dashboard's port and whether to open it. The language
    // is chosen again when the home differs from where begin() looked for the
    // stored preference.
    std::expected<StartupSettings, core::Failure> settle(const Args& args) &&;

private:
    Startup(std::optional<std::filesystem::path> home_variable,
            std::optional<std::filesystem::path> config_variable,
            std::optional<std::filesystem::path> scanned_config,
            std::optional<std::string> scanned_lang);

    std::optional<std::filesystem::path> home_variable_;
    std::optional<std::filesystem::path> config_variable_;
    std::optional<std::filesystem::path> scanned_config_;
    std::optional<std::string> scanned_lang_;
    std::expected<config::Configuration, core::Failure> configuration_;
    // Where begin() looked for "language.txt"; none when it could not tell.
    std::optional<std::filesystem::path> preference_directory_;
    i18n::Language language_ = i18n::Language::English;
};

}  // namespace pellamy
