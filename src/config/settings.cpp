/*
 * Parses the configuration file's TOML text into Settings strictly. An unknown key, a value of the
 * wrong TOML type, an out-of-range integer, an unknown protocol or a syntax error all yield the
 * same single failure. read_settings walks the top table and hands each nested table or array to
 * its own reader. Each of those readers builds a TableReader listing the keys it accepts. Keys
 * absent from the text leave the default-constructed Settings values in place.
 */
#include "config/settings.hpp"

#include <toml++/toml.h>

#include <algorithm>
#include <concepts>
#include <initializer_list>
#include <limits>

namespace pellamy::config {
namespace {

// Reads one table's keys by their exact TOML type: the library's own value<T>()
// would turn 1.5 into 1 or true into 1. Any fault marks the reader failed.
class TableReader {
public:
    // Any key outside `known` fails the reader before a single value is read, so a misspelt key is
    // refused rather than ignored.
    TableReader(const toml::table& table, std::initializer_list<std::string_view> known)
        : table_(table) {
        for (const auto& [key, node] : table) {
            if (std::ranges::find(known, key.str()) == known.end()) {
                ok_ = false;
            }
        }
    }

    bool ok() const { return ok_; }

    // A missing key fails the reader. The read that follows then finds nothing and leaves out
    // unchanged.
    void required(std::string_view key, std::string& out) {
        if (table_.get(key) == nullptr) {
            ok_ = false;
        }
        read(key, out);
    }

    void read(std::string_view key, std::string& out) {
        if (const auto* node = get(key)) {
            take(node->as_string(), out);
        }
    }

    void read(std::string_view key, bool& out) {
        if (const auto* node = get(key)) {
            take(node->as_boolean(), out);
        }
    }

    // TOML integers are signed 64-bit, so a negative value is refused before the cast to uint64_t.
    // Example for uint16_t: 65535 passes, while 65536 fails, and so does 1.5, since it is no
    // integer node.
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) void read(std::string_view key, T& out) {
        const auto* node = get(key);
        if (node == nullptr) {
            return;
        }
        const auto* integer = node->as_integer();
        if (integer == nullptr || integer->get() < 0 ||
            static_cast<std::uint64_t>(integer->get()) > std::numeric_limits<T>::max()) {
            ok_ = false;
            return;
        }
        out = static_cast<T>(integer->get());
    }

    // The value is built only when the key exists, so an absent key stays nullopt. A present key
    // of the wrong type leaves a default-constructed value and a failed reader.
    template <typename T>
    void read(std::string_view key, std::optional<T>& out) {
        if (get(key) != nullptr) {
            read(key, out.emplace());
        }
    }

    // A nested table, or null when absent (and when of another type, which fails).
    const toml::table* table(std::string_view key) { return typed<toml::table>(key); }
    const toml::array* array(std::string_view key) { return typed<toml::array>(key); }

    void fail() { ok_ = false; }

private:
    const toml::node* get(std::string_view key) const { return table_.get(key); }

    template <typename T>
    const T* typed(std::string_view key) {
        const auto* node = get(key);
        if (node == nullptr) {
            return nullptr;
        }
        const auto* typed_node = node->as<T>();
        if (typed_node == nullptr) {
            ok_ = false;
        }
        return typed_node;
    }

    // This serves the string and boolean reads: a null value means the node held another type.
    template <typename Value, typename Out>
    void take(const Value* value, Out& out) {
        if (value == nullptr) {
            ok_ = false;
            return;
        }
        out = value->get();
    }

    const toml::table& table_;
    bool ok_ = true;
};

bool read_desktop(const toml::table& table, DesktopSettings& desktop) {
    TableReader reader{table, {"port", "open_browser"}};
    reader.read("port", desktop.port);
    reader.read("open_browser", desktop.open_browser);
    return reader.ok();
}

// A missing protocol means gemini. An unknown name returns false without marking the reader, so
// the caller must check both results.
bool read_protocol(TableReader& reader, core::Protocol& protocol) {
    std::optional<std::string> name;
    reader.read("protocol", name);
    if (!name || *name == "gemini") {
        protocol = core::Protocol::Gemini;
    } else if (*name == "compatible") {
        protocol = core::Protocol::Compatible;
    } else {
        return false;
    }
    return true;
}

// An absent table is fine and leaves out unset. A key holding another type also returns true here,
// but parent is already marked failed, and read_rag's final reader.ok() catches that. A present
// table fills out even if its reads then fail, and url is required.
bool read_endpoint(TableReader& parent, std::string_view key, std::optional<core::Endpoint>& out) {
    const toml::table* table = parent.table(key);
    if (table == nullptr) {
        return true;
    }
    core::Endpoint& endpoint = out.emplace();
    TableReader reader{*table, {"url", "protocol", "model", "dimensions", "api_key_env"}};
    reader.required("url", endpoint.url);
    reader.read("model", endpoint.model);
    reader.read("dimensions", endpoint.dimensions);
    reader.read("api_key_env", endpoint.api_key_env);
    return read_protocol(reader, endpoint.protocol) && reader.ok();
}

bool read_http(const toml::table& table, core::HttpConfig& http) {
    TableReader reader{table,
                       {"proxy_url", "use_env_proxy", "retries", "backoff_ms", "timeout_seconds",
                        "connect_timeout_seconds", "download_timeout_seconds"}};
    reader.read("proxy_url", http.proxy_url);
    reader.read("use_env_proxy", http.use_env_proxy);
    reader.read("retries", http.retries);
    reader.read("backoff_ms", http.backoff_ms);
    reader.read("timeout_seconds", http.timeout_seconds);
    reader.read("connect_timeout_seconds", http.connect_timeout_seconds);
    reader.read("download_timeout_seconds", http.download_timeout_seconds);
    return reader.ok();
}

bool read_rag(const toml::table& table, core::Config& rag) {
    TableReader reader{table,
                       {"local_model_dir", "local_threads", "max_tokens", "model_download_base_url",
                        "embedding", "generation", "rerank", "http"}};
    // The directory is read as a string and moved in only when given; without it, the field keeps
    // its default.
    std::optional<std::string> local_model_dir;
    reader.read("local_model_dir", local_model_dir);
    if (local_model_dir) {
        rag.local_model_dir = std::move(*local_model_dir);
    }
    reader.read("local_threads", rag.local_threads);
    reader.read("max_tokens", rag.max_tokens);
    reader.read("model_download_base_url", rag.model_download_base_url);
    // The chain stops at the first failing endpoint, leaving the later ones unread; the result is
    // false either way.
    const bool endpoints = read_endpoint(reader, "embedding", rag.embedding) &&
                           read_endpoint(reader, "generation", rag.generation) &&
                           read_endpoint(reader, "rerank", rag.rerank);
    const toml::table* http = reader.table("http");
    return endpoints && (http == nullptr || read_http(*http, rag.http)) && reader.ok();
}

bool read_center(const toml::node& node, core::CenterConfig& center) {
    const toml::table* table = node.as_table();
    if (table == nullptr) {
        return false;
    }
    TableReader reader{*table, {"id", "url", "public_key"}};
    reader.required("id", center.id);
    reader.required("url", center.url);
    reader.required("public_key", center.public_key);
    return reader.ok();
}

// Each element appends a CenterConfig before it is read, so a failure leaves a partial entry
// behind. all_of stops at the first bad element, and an empty array succeeds with nothing added.
bool read_centers(const toml::array& array, std::vector<core::CenterConfig>& centers) {
    return std::ranges::all_of(
        array, [&](const toml::node& node) { return read_center(node, centers.emplace_back()); });
}

bool read_settings(const toml::table& table, Settings& settings) {
    TableReader reader{table, {"storage_dir", "relay_url", "desktop", "centers", "rag"}};
    std::optional<std::string> storage_dir;
    reader.read("storage_dir", storage_dir);
    if (storage_dir) {
        settings.storage_dir = std::move(*storage_dir);
    }
    reader.read("relay_url", settings.relay_url);
    const toml::table* desktop = reader.table("desktop");
    const toml::array* centers = reader.array("centers");
    const toml::table* rag = reader.table("rag");
    // A section of the wrong type gives a null pointer here, so its reader is skipped. The
    // trailing reader.ok() still fails, because typed() marked the mismatch.
    return (desktop == nullptr || read_desktop(*desktop, settings.desktop)) &&
           (centers == nullptr || read_centers(*centers, settings.centers)) &&
           (rag == nullptr || read_rag(*rag, settings.rag)) && reader.ok();
}

}  // namespace

// Every fault, in syntax or content, returns this one message with no location; the parse_error's
// own details are dropped.
std::expected<Settings, core::Failure> parse_settings(std::string_view text) {
    const auto invalid = std::unexpected{
        core::Failure{"Invalid configuration; check TOML syntax, field names and types"}};
    Settings settings;
    try {
        // The document lives only inside this block; read_settings copies every value into
        // settings, so nothing refers back to it afterwards.
        const toml::table document = toml::parse(text);
        if (!read_settings(document, settings)) {
            return invalid;
        }
    } catch (const toml::parse_error&) {
        return invalid;
    }
    return settings;
}

}  // namespace pellamy::config
