#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>

#include "desktop/web/app.hpp"
#include "desktop/web/connection_limits.hpp"
#include "desktop/web/connection_table.hpp"
#include "desktop/web/message.hpp"

namespace pellamy::desktop::web {

using HeadParser = http::request_parser<http::string_body>;

// Sets a parser to read requests as the server does: heads up to 64 KiB, large
// enough for the cookies that every local web application on 127.0.0.1 shares
// with the page whatever its port; bodies never, whatever size they announce.
void limit_to_head(HeadParser& parser);

// Serves the requests of one connection (HTTP/1.1, keep-alive) until the peer
// closes it, sends something that is not HTTP, asks to close, sends a body or
// runs out of time; then lingers briefly so that the last answer arrives.
boost::asio::awaitable<void> serve_connection(ConnectionTable::Entry entry, const App& app,
                                              const ConnectionLimits& limits);

// Closes the connections of `table` whose time is up, checking `every` so
// often, for as long as the executor runs.
boost::asio::awaitable<void> close_expired_connections(ConnectionTable& table,
                                                       std::chrono::milliseconds every);

// The answer to one request head. Bodies are never read, so when one follows
// the connection closes after the answer; otherwise it stays open exactly when
// the request allows it. Either way the answer's keep_alive() tells.
Response answer(const App& app, const Request& request, bool body_follows);

}  // namespace pellamy::desktop::web
