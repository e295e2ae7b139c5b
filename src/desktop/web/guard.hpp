#pragma once

#include <boost/beast/http/parser.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/web/message.hpp"
#include "desktop/web/server.hpp"

namespace pellamy::desktop::web {

// What every request is checked against and served from; fixed once the server starts.
struct App {
    std::string expected_host;           // 127.0.0.1:PORT
    std::string expected_origin;         // http://127.0.0.1:PORT
    std::string expected_authorization;  // Bearer TOKEN
    StatusSource status;
};

using HeadParser = http::request_parser<http::string_body>;

// The longest request head served, its request line and the blank line that
// ends it included: large enough for the cookies that every local web
// application on 127.0.0.1 shares with the page whatever its port.
constexpr std::size_t max_head_size = 64 * 1024;

// Sets a parser to read requests as the server does: heads up to
// max_head_size; bodies never, whatever size they announce.
void limit_to_head(HeadParser& parser);

// The answer to one request head: refuses a repeated Host, Origin or
// Sec-Fetch-Site (400), foreign hosts, origins and cross-site requests (403),
// methods other than GET (405) and "/api/" requests without the token (401),
// routes the rest, and stamps the security headers on every answer. Bodies
// are never read, so when one follows the connection closes after the answer,
// as it does after a 400; otherwise it stays open exactly when the request
// allows it. Either way the answer's keep_alive() tells.
Response answer(const App& app, const Request& request, bool body_follows);

// The answer to a request whose head is over the size limit, read no further;
// it never reaches the checks but carries the security headers all the same.
Response head_too_large();

// A request target as HTTP/1.1 servers read it: origin-form "/path?query", or
// absolute-form "http://authority/path?query" as proxies send it.
struct Target {
    std::optional<std::string_view> authority;  // absolute-form only
    std::string_view path;                      // without the query
};

Target split_target(std::string_view target);

}  // namespace pellamy::desktop::web
