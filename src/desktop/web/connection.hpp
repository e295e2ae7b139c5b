#pragma once

#include <boost/asio/awaitable.hpp>

#include "desktop/web/connection_table.hpp"
#include "desktop/web/guard.hpp"
#include "desktop/web/server.hpp"

namespace pellamy::desktop::web {

// Serves the requests of one connection (HTTP/1.1, keep-alive) one at a time,
// reading the next only once the last answer is written, until the peer
// closes it, sends something that is not HTTP, asks to close, sends a body or
// runs out of time; then lingers briefly so that the last answer arrives.
boost::asio::awaitable<void> serve_connection(ConnectionTable::Entry entry, const App& app,
                                              const ConnectionLimits& limits);

}  // namespace pellamy::desktop::web
