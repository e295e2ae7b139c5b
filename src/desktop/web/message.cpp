/*
 * Builds responses with their framing headers and splits request targets into an optional
 * authority and a path.
 */
#include "desktop/web/message.hpp"

#include <algorithm>
#include <utility>

#include "url/ascii.hpp"

namespace pellamy::desktop::web {

Response make_response(http::status status, std::string_view content_type, Body::value_type body) {
    // Version 11 is HTTP/1.1. prepare_payload then derives Content-Length from Body::size, which
    // is zero for an empty body.
    Response response{status, 11, std::move(body)};
    if (!content_type.empty()) {
        response.set(http::field::content_type, content_type);
    }
    response.prepare_payload();
    return response;
}

Target split_target(std::string_view target) {
    constexpr std::string_view scheme = "http://";
    Target split;
    if (target.size() >= scheme.size() &&
        std::ranges::equal(target.substr(0, scheme.size()), scheme, {}, url::to_ascii_lower)) {
        target.remove_prefix(scheme.size());
        const std::size_t authority_end = std::min(target.find_first_of("/?"), target.size());
        split.authority = target.substr(0, authority_end);
        target.remove_prefix(authority_end);
    }
    // Everything from the first '?' on is dropped: /a?b keeps /a, and a target without '?' stays
    // whole.
    split.path = target.substr(0, target.find('?'));
    if (split.authority && split.path.empty()) {
        split.path = "/";
    }
    return split;
}

}  // namespace pellamy::desktop::web
