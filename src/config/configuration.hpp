#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "config/settings.hpp"
#include "core/failure.hpp"

namespace pellamy::config {

struct Configuration {
    Settings settings;
    std::filesystem::path path;  // absolute, whether or not the file existed
    bool from_file = false;      // false: the default file was missing, defaults apply

    // The given file, which must exist, else the default file, which may be
    // missing; read and checked.
    static std::expected<Configuration, core::Failure> load(
        const std::optional<std::filesystem::path>& file);

    // The given home, else storage_dir, else the default home.
    std::expected<std::filesystem::path, core::Failure> home(
        const std::optional<std::filesystem::path>& home) const;

    // The effective dashboard settings: overrides, then PELLAMY_WEBUI_PORT and
    // PELLAMY_OPEN_BROWSER, then the desktop table (desktop_settings.cpp).
    std::expected<DesktopSettings, core::Failure> desktop(
        std::optional<std::uint16_t> port_override, std::optional<bool> browser_override) const;

    bool operator==(const Configuration&) const = default;
};

// The relay must be wss, or ws on a loopback host, and carry no credentials.
std::expected<void, core::Failure> validate_relay(std::string_view text);

}  // namespace pellamy::config
