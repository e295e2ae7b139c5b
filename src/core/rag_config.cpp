/*
 * Checks the retrieval settings. Config::validate tests every number against its range, then each
 * configured endpoint with Endpoint::validate, then the download base URL under the same
 * endpoint_url rules, then the proxy URL. The first failure is returned, and absent optional parts
 * are skipped.
 */
#include "core/rag_config.hpp"

#include <array>

#include "core/url_facts.hpp"

namespace pellamy::core {
namespace {

constexpr std::size_t max_model_bytes = 200;
constexpr std::uint32_t max_dimensions = 4096;
constexpr std::size_t max_variable_name = 128;

// C0 controls, DEL and the C1 controls (U+0080..U+009F, encoded 0xC2 0x80..0x9F).
bool has_control_character(std::string_view text) {
    // The scan works on bytes, so a two-byte UTF-8 C1 control is caught by its lead 0xC2 and the
    // byte after it: "é" (0xC3 0xA9) passes and U+0085 (0xC2 0x85) fails. At the end next is 0, so
    // a trailing lone 0xC2 is not flagged.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte < 0x20 || byte == 0x7F || (byte == 0xC2 && next >= 0x80 && next <= 0x9F)) {
            return true;
        }
    }
    return false;
}

bool is_variable_name(std::string_view name) {
    if (name.empty() || name.size() > max_variable_name) {
        return false;
    }
    // Only ASCII letters, digits and underscore are allowed; a leading digit is accepted too.
    return name.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
               "0123456789_") == std::string_view::npos;
}

template <typename T>
bool within(T value, T low, T high) {
    return value >= low && value <= high;
}

bool numbers_in_range(const Config& config) {
    const HttpConfig& http = config.http;
    // For example, local_threads of 0 or 33 fails, as do retries of 6 and timeout_seconds of 0,
    // while backoff_ms may be 0.
    return within<std::uint32_t>(config.local_threads, 1, 32) &&
           within<std::uint32_t>(config.max_tokens, 64, 2048) &&
           within<std::uint32_t>(http.retries, 0, 5) &&
           within<std::uint64_t>(http.backoff_ms, 0, 30'000) &&
           within<std::uint64_t>(http.timeout_seconds, 1, 300) &&
           within<std::uint64_t>(http.connect_timeout_seconds, 1, 60) &&
           within<std::uint64_t>(http.download_timeout_seconds, 1, 3600);
}

std::expected<void, Error> validate_proxy(std::string_view text) {
    const auto parsed = url::parse(text);
    if (!parsed) {
        return std::unexpected{Error::invalid("invalid model proxy URL")};
    }
    const std::string_view scheme_name = scheme(*parsed);
    const bool proxy_scheme = scheme_name == "http" || scheme_name == "https" ||
                              scheme_name == "socks5" || scheme_name == "socks5h";
    // Unlike a model URL, a proxy may use plain http to any host, but it must still have a host
    // and carry no credentials, query or fragment.
    if (!proxy_scheme || !has_host(*parsed) || has_credentials(*parsed) ||
        has_query_or_fragment(*parsed)) {
        return std::unexpected{
            Error::invalid("proxy must be an HTTP(S) or SOCKS5 URL without embedded credentials")};
    }
    return {};
}

}  // namespace

std::expected<url::Url, Error> endpoint_url(std::string_view text) {
    auto parsed = url::parse(text);
    if (!parsed) {
        return std::unexpected{Error::invalid("invalid model URL")};
    }
    const std::string_view scheme_name = scheme(*parsed);
    // http is accepted only when has_loopback_host holds; any other scheme, and http to a
    // non-loopback host, is refused.
    const bool secure_or_local =
        scheme_name == "https" || (scheme_name == "http" && has_loopback_host(*parsed));
    if (!has_host(*parsed) || !secure_or_local || has_credentials(*parsed) ||
        has_query_or_fragment(*parsed)) {
        return std::unexpected{
            Error::invalid("model URLs require HTTPS or loopback HTTP, without credentials, "
                           "query strings or fragments")};
    }
    // The parsed URL is handed back so that callers need not parse it again; the validators here
    // only check that it exists.
    return std::move(*parsed);
}

std::expected<void, Error> Endpoint::validate() const {
    if (const auto parsed = endpoint_url(url); !parsed) {
        return std::unexpected{parsed.error()};
    }
    // Only a present value is checked: 1 to 4096 is accepted and 0 is refused.
    if (dimensions && (*dimensions == 0 || *dimensions > max_dimensions)) {
        return std::unexpected{Error::invalid("invalid embedding dimensions")};
    }
    // An empty model name passes; only a length over 200 bytes or a control character is refused.
    if (model.size() > max_model_bytes || has_control_character(model)) {
        return std::unexpected{Error::invalid("invalid model name")};
    }
    if (api_key_env && !is_variable_name(*api_key_env)) {
        return std::unexpected{
            Error::invalid("API key configuration must name an environment variable")};
    }
    return {};
}

std::expected<void, Error> Config::validate() const {
    if (!numbers_in_range(*this)) {
        return std::unexpected{
            Error::invalid("invalid RAG concurrency, token, timeout or retry setting")};
    }
    // Endpoints are checked in the order embedding, generation, rerank, so an error in embedding
    // hides one in rerank.
    for (const auto* endpoint : std::array{&embedding, &generation, &rerank}) {
        if (!*endpoint) {
            continue;
        }
        if (auto checked = (*endpoint)->validate(); !checked) {
            return checked;
        }
    }
    if (model_download_base_url) {
        if (const auto parsed = endpoint_url(*model_download_base_url); !parsed) {
            return std::unexpected{parsed.error()};
        }
    }
    if (http.proxy_url) {
        return validate_proxy(*http.proxy_url);
    }
    return {};
}

}  // namespace pellamy::core
