/*
 * Loads the configuration by one fixed path. An explicit file is required; otherwise the default
 * path is optional, and its absence yields default Settings with from_file false. The path is made
 * absolute, the text is read under a size limit and must be UTF-8, and then it is parsed into
 * Settings. check_and_resolve runs the content checks in the order whose first failure the user
 * sees, storing resolved paths back into the settings. home chooses the given directory, then
 * storage_dir, then the default.
 */
#include "config/configuration.hpp"

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "config/input.hpp"
#include "config/paths.hpp"
#include "core/descriptors.hpp"
#include "core/url_facts.hpp"

namespace pellamy::config {
namespace {

// read_text asks for one byte more than this, so 65,536 bytes pass and 65,537 fail as too large.
constexpr std::size_t config_size_limit = 65'536;

// required is true only for a file the caller named; a missing default file is not an error.
struct ChosenFile {
    std::filesystem::path path;
    bool required;
};

std::expected<ChosenFile, core::Failure> choose_file(
    const std::optional<std::filesystem::path>& file) {
    if (file) {
        return ChosenFile{*file, true};
    }
    auto path = default_path();
    if (!path) {
        return std::unexpected{path.error()};
    }
    return ChosenFile{std::move(*path), false};
}

// The file's text, or none when an optional file does not exist. At most one
// byte past the limit is read, so a huge file costs nothing.
std::expected<std::optional<std::string>, core::Failure> read_text(
    const std::filesystem::path& path, bool required) {
    const core::ReadOnlyFile file{path};
    if (file.open_error() != 0) {
        // Only ENOENT on an optional file is tolerated; any other open error fails even for the
        // default path.
        if (!required && file.open_error() == ENOENT) {
            return std::nullopt;
        }
        if (file.open_error() == EISDIR) {
            return std::unexpected{core::Failure{"Configuration path is a directory"}};
        }
        return std::unexpected{core::Failure{"Could not read configuration file"}};
    }
    // A read failure and text that is not UTF-8 give the same message.
    auto text = file.read(config_size_limit + 1);
    if (!text || !is_utf8(*text)) {
        return std::unexpected{core::Failure{"Configuration must be UTF-8 text"}};
    }
    if (text->size() > config_size_limit) {
        return std::unexpected{core::Failure{"Configuration exceeds 64 KiB"}};
    }
    return std::optional{std::move(*text)};
}

// Every URL the checks read, in their order.
std::vector<std::string_view> url_texts(const Settings& settings) {
    // The views point into settings, so they hold only while settings lives unchanged.
    std::vector<std::string_view> texts;
    const auto add = [&](const std::optional<std::string>& text) {
        if (text) {
            texts.emplace_back(*text);
        }
    };
    add(settings.relay_url);
    for (const auto* endpoint :
         {&settings.rag.embedding, &settings.rag.generation, &settings.rag.rerank}) {
        if (*endpoint) {
            texts.emplace_back((*endpoint)->url);
        }
    }
    add(settings.rag.model_download_base_url);
    add(settings.rag.http.proxy_url);
    for (const auto& center : settings.centers) {
        texts.emplace_back(center.url);
    }
    return texts;
}

// Without ICU an international host is neither valid nor invalid: a broken
// installation must not read as a mistake in the file, so it is told first.
std::expected<void, core::Failure> check_idna_available(const Settings& settings) {
    for (const std::string_view text : url_texts(settings)) {
        // Only errors flagged idna_unavailable stop here; other parse errors are left to the later
        // checks and their own messages.
        if (const auto parsed = url::parse(text); !parsed && parsed.error().idna_unavailable) {
            return std::unexpected{core::Failure{parsed.error().reason}};
        }
    }
    return {};
}

// The content checks, in the order whose first failure the user sees.
std::expected<void, core::Failure> check_and_resolve(Settings& settings,
                                                     const std::filesystem::path& path) {
    // An empty storage_dir is refused before resolve_path, which resolves it against the
    // configuration file's path.
    if (settings.storage_dir) {
        if (settings.storage_dir->empty()) {
            return std::unexpected{core::Failure{"storage_dir must not be empty"}};
        }
        auto resolved = resolve_path(*settings.storage_dir, path);
        if (!resolved) {
            return std::unexpected{resolved.error()};
        }
        settings.storage_dir = std::move(*resolved);
    }
    // Run before the relay, rag and centers checks so that a missing ICU is reported ahead of any
    // URL error.
    if (auto available = check_idna_available(settings); !available) {
        return available;
    }
    if (settings.relay_url) {
        if (auto relay = validate_relay(*settings.relay_url); !relay) {
            return relay;
        }
    }
    if (const auto rag = settings.rag.validate(); !rag) {
        return std::unexpected{core::Failure::from(rag.error())};
    }
    if (const auto centers = core::validate_all(settings.centers); !centers) {
        return std::unexpected{
            core::Failure{"Invalid centers configuration: " + centers.error().display()}};
    }
    // local_model_dir is resolved last, only after every check has passed.
    if (settings.rag.local_model_dir) {
        auto resolved = resolve_path(*settings.rag.local_model_dir, path);
        if (!resolved) {
            return std::unexpected{resolved.error()};
        }
        settings.rag.local_model_dir = std::move(*resolved);
    }
    return {};
}

}  // namespace

std::expected<void, core::Failure> validate_relay(std::string_view text) {
    const auto parsed = url::parse(text);
    if (!parsed) {
        return std::unexpected{core::Failure{"Invalid relay URL"}};
    }
    if (!core::has_host(*parsed)) {
        return std::unexpected{core::Failure{"Relay URL requires a host"}};
    }
    const std::string_view scheme = core::scheme(*parsed);
    if (scheme != "wss" && !(scheme == "ws" && core::has_loopback_host(*parsed))) {
        return std::unexpected{
            core::Failure{"Relay requires wss (ws is permitted only on loopback)"}};
    }
    if (core::has_credentials(*parsed)) {
        return std::unexpected{core::Failure{"Relay URL must not contain credentials"}};
    }
    return {};
}

std::expected<Configuration, core::Failure> Configuration::load(
    const std::optional<std::filesystem::path>& file) {
    const auto chosen = choose_file(file);
    if (!chosen) {
        return std::unexpected{chosen.error()};
    }
    // Made absolute before reading, so both the stored path and the path resolution use the
    // absolute form.
    auto path = absolute_lexical(chosen->path);
    if (!path) {
        return std::unexpected{path.error()};
    }
    const auto text = read_text(*path, chosen->required);
    if (!text) {
        return std::unexpected{text.error()};
    }
    // An optional file that does not exist gives default Settings, marked as not from a file.
    if (!*text) {
        return Configuration{Settings{}, std::move(*path), false};
    }
    auto settings = parse_settings(**text);
    if (!settings) {
        return std::unexpected{settings.error()};
    }
    // check_and_resolve changes settings in place, so the returned Configuration carries the
    // resolved paths.
    if (auto checked = check_and_resolve(*settings, *path); !checked) {
        return std::unexpected{checked.error()};
    }
    return Configuration{std::move(*settings), std::move(*path), true};
}

std::expected<std::filesystem::path, core::Failure> Configuration::home(
    const std::optional<std::filesystem::path>& home) const {
    // Precedence: the given directory, then storage_dir from the file, then default_home.
    if (home) {
        return *home;
    }
    if (settings.storage_dir) {
        return *settings.storage_dir;
    }
    return default_home();
}

}  // namespace pellamy::config
