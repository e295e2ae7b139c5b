/*
 * Accepts TCP connections in a coroutine and starts a detached coroutine serving each one that the
 * connection table admits. Connections are taken in a loop until none are ready, and the coroutine
 * then waits for the listener to become readable; it ends only when that wait fails. Failures the
 * peer caused are retried at once, while other accept failures pause for a second first.
 */
#include "desktop/web/accept_loop.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <chrono>

#include "desktop/web/connection.hpp"

namespace pellamy::desktop::web {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// The peer gave up before we took the connection: nothing is wrong with us.
bool is_connection_error(int error) {
    // For these the loop tries the next accept at once, with no pause.
    return error == ECONNREFUSED || error == ECONNABORTED || error == ECONNRESET || error == EINTR;
}

}  // namespace

asio::awaitable<void> accept_connections(tcp::acceptor listener, const App& app,
                                         ConnectionTable& table, const ConnectionLimits& limits) {
    constexpr auto no_throw = asio::as_tuple(asio::use_awaitable);
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer pause{executor};
    for (;;) {
        // accept4 rather than the acceptor's own accept, which cannot set
        // close-on-exec atomically.
        const int descriptor =
            ::accept4(listener.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor >= 0) {
            tcp::socket socket{executor};
            boost::system::error_code error;
            // The descriptor is assumed to be IPv4; if assigning fails, the socket does not own
            // it, so it is closed here.
            socket.assign(tcp::v4(), descriptor, error);
            if (error) {
                ::close(descriptor);
                continue;
            }
            // When admit refuses, the socket is not passed on and is dropped here.
            if (auto entry = table.admit(std::move(socket))) {
                asio::co_spawn(executor, serve_connection(std::move(*entry), app, limits),
                               asio::detached);
            }
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A failed wait, for example on a closed listener or a cancelled operation, ends the
            // loop.
            const auto [error] = co_await listener.async_wait(tcp::acceptor::wait_read, no_throw);
            if (error) {
                co_return;
            }
        } else if (!is_connection_error(errno)) {
            // Out of descriptors or memory: give the system a moment.
            pause.expires_after(std::chrono::seconds{1});
            // An error from this wait is ignored; the loop simply retries accept.
            co_await pause.async_wait(no_throw);
        }
    }
}

}  // namespace pellamy::desktop::web
