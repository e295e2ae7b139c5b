/*
 * Decides the answer to each request head. The target is split into authority and path, and a
 * chain of checks yields the first refusal status; otherwise the path is routed. Every response
 * then gets the same fixed security headers. answer decides whether the connection stays open,
 * head_too_large builds the refusal for an oversized head, and limit_to_head sets the parser
 * limits that this refusal relies on.
 */
#include "desktop/web/guard.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "desktop/web/routes.hpp"
#include "desktop/web/token.hpp"
#include "url/ascii.hpp"

namespace pellamy::desktop::web {
namespace {

// Applied with set(), so each replaces any header of the same name that a routed response already
// carries.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> security_headers{{
    {"cache-control", "no-store"},
    {"referrer-policy", "no-referrer"},
    {"x-content-type-options", "nosniff"},
    {"x-frame-options", "DENY"},
    {"cross-origin-resource-policy", "same-origin"},
    {"content-security-policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; "
     "connect-src 'self'; img-src 'self' data:; base-uri 'none'; frame-ancestors 'none'; "
     "form-action 'none'"},
}};

std::optional<std::string_view> header(const Request& request, std::string_view name) {
    const auto found = request.find(name);
    if (found == request.end()) {
        return std::nullopt;
    }
    return std::string_view{found->value()};
}

bool is_visible_text(std::string_view value) {
    // Only tab and the printable ASCII range 32 to 126 pass; an empty value passes too.
    return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 32 && c <= 126); });
}

// Host, Origin and fetch-site are all read before deciding, so the answer does
// not depend on which of them failed first.
bool is_same_origin_request(const App& app, const Request& request, const Target& target) {
    const auto host = header(request, "host");
    const auto origin = header(request, "origin");
    const auto fetch_site = header(request, "sec-fetch-site");

    // A missing Origin or Sec-Fetch-Site is accepted, but a missing Host is not. Any
    // Sec-Fetch-Site value other than cross-site passes.
    const bool origin_ok = !origin || *origin == app.expected_origin;
    const bool fetch_site_ok = !fetch_site || *fetch_site != "cross-site";
    // A Host with bytes outside visible text counts as absent. An absolute-form
    // target names the host as well; both must be ours.
    const bool host_ok = host && is_visible_text(*host) && *host == app.expected_host &&
                         (!target.authority || *target.authority == app.expected_host);
    return origin_ok && fetch_site_ok && host_ok;
}

bool is_authorized(const App& app, const Request& request) {
    const auto authorization = header(request, "authorization");
    return authorization && equal_in_constant_time(*authorization, app.expected_authorization);
}

// The headers that tell where a request comes from: a second copy makes it
// ambiguous, whichever copy the checks would read.
bool repeats_an_origin_header(const Request& request) {
    constexpr std::array<std::string_view, 3> names{"host", "origin", "sec-fetch-site"};
    return std::ranges::any_of(names,
                               [&](std::string_view name) { return request.count(name) > 1; });
}

// The checks run in order and the first failure sets the status. A repeated Host on a cross-site
// request gets 400, not 403. Since only GET gets past the method check, the token is checked only
// for GET requests under /api/.
std::optional<http::status> refusal(const App& app, const Request& request, const Target& target) {
    if (repeats_an_origin_header(request)) {
        return http::status::bad_request;
    }
    if (!is_same_origin_request(app, request, target)) {
        return http::status::forbidden;
    }
    if (request.method() != http::verb::get) {
        return http::status::method_not_allowed;
    }
    if (target.path.starts_with("/api/") && !is_authorized(app, request)) {
        return http::status::unauthorized;
    }
    return std::nullopt;
}

void add_security_headers(Response& response) {
    for (const auto& [name, value] : security_headers) {
        response.set(name, value);
    }
}

Response respond(const App& app, const Request& request) {
    const Target target = split_target(request.target());
    const auto refused = refusal(app, request, target);
    Response response = refused ? make_response(*refused) : route(app.status, target.path);
    add_security_headers(response);
    return response;
}

}  // namespace

void limit_to_head(HeadParser& parser) {
    parser.header_limit(max_head_size);
    // Bodies are never read, so their announced size is no reason to refuse.
    parser.body_limit(boost::none);
}

Response answer(const App& app, const Request& request, bool body_follows) {
    Response response = respond(app, request);
    // Keep-alive needs all three: the request allows it, no unread body waits on the socket, and
    // the answer is not a 400.
    const bool malformed = response.result() == http::status::bad_request;
    response.keep_alive(request.keep_alive() && !body_follows && !malformed);
    return response;
}

Response head_too_large() {
    Response response = make_response(http::status::request_header_fields_too_large);
    response.keep_alive(false);
    add_security_headers(response);
    return response;
}

Target split_target(std::string_view target) {
    constexpr std::string_view scheme = "http://";
    Target split;
    if (target.size() >= scheme.size() &&
        std::ranges::equal(target.substr(0, scheme.size()), scheme, {}, url::to_ascii_lower)) {
        target.remove_prefix(scheme.size());
        // find_first_of returns npos when neither character follows, so min caps it at the size
        // and the whole rest becomes the authority.
        const std::size_t authority_end = std::min(target.find_first_of("/?"), target.size());
        split.authority = target.substr(0, authority_end);
        target.remove_prefix(authority_end);
    }
    split.path = target.substr(0, target.find('?'));
    if (split.authority && split.path.empty()) {
        split.path = "/";
    }
    return split;
}

}  // namespace pellamy::desktop::web
