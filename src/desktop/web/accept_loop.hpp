#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "desktop/web/app.hpp"
#include "desktop/web/connection_limits.hpp"
#include "desktop/web/connection_table.hpp"

namespace pellamy::desktop::web {

// Accepts connections for as long as the listener can be waited on, serving each
// one the table admits as its own coroutine. `app`, `table` and `limits` must
// outlive every coroutine of the executor.
boost::asio::awaitable<void> accept_connections(boost::asio::ip::tcp::acceptor listener,
                                                const App& app, ConnectionTable& table,
                                                const ConnectionLimits& limits);

}  // namespace pellamy::desktop::web
