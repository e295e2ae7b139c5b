#include "desktop/web/connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <optional>

#include "desktop/web/guard.hpp"

namespace pellamy::desktop::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

namespace {

constexpr auto no_throw = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t read_size = 4096;

// The next request head: within the head time, after at most the keep-alive
// pause when nothing of it has arrived yet. The answer to it, or none when
// the connection is to end without one.
asio::awaitable<std::optional<Response>> read_and_answer(ConnectionTable::Entry& entry,
                                                         beast::flat_buffer& buffer, bool first,
                                                         const App& app,
                                                         const ConnectionLimits& limits) {
    tcp::socket& socket = entry.socket();
    // A request already buffered behind the last one is work, not a pause.
    if (buffer.size() == 0) {
        entry.set_idle();
        if (!first) {
            entry.expire_after(limits.keep_alive_idle);
            const auto [error, count] =
                co_await socket.async_read_some(buffer.prepare(read_size), no_throw);
            if (error) {
                co_return std::nullopt;
            }
            buffer.commit(count);
        }
    }
    entry.expire_after(limits.request_head);
    HeadParser parser;
    limit_to_head(parser);
    const auto [error, count] = co_await http::async_read_header(socket, buffer, parser, no_throw);
    entry.set_busy();
    if (error == http::error::header_limit) {
        co_return head_too_large();
    }
    if (error) {
        co_return std::nullopt;
    }
    co_return answer(app, parser.get(), !parser.is_done());
}

// Reads and drops what the peer still sends after our side is shut, until it
// closes or the linger time is over: closing with unread input would reset the
// connection and could discard the last answer before the peer has read it.
asio::awaitable<void> linger(ConnectionTable::Entry& entry, beast::flat_buffer& buffer,
                             const ConnectionLimits& limits) {
    tcp::socket& socket = entry.socket();
    entry.set_idle();
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    buffer.clear();
    entry.expire_after(limits.linger);
    for (;;) {
        const auto [error, count] =
            co_await socket.async_read_some(buffer.prepare(read_size), no_throw);
        if (error) {
            co_return;
        }
    }
}

}  // namespace

void limit_to_head(HeadParser& parser) {
    parser.header_limit(64 * 1024);
    // Bodies are never read, so their announced size is no reason to refuse.
    parser.body_limit(boost::none);
}

Response answer(const App& app, const Request& request, bool body_follows) {
    Response response = respond(app, request);
    response.keep_alive(request.keep_alive() && !body_follows);
    return response;
}

asio::awaitable<void> serve_connection(ConnectionTable::Entry entry, const App& app,
                                       const ConnectionLimits& limits) {
    beast::flat_buffer buffer;
    for (bool first = true;; first = false) {
        auto response = co_await read_and_answer(entry, buffer, first, app, limits);
        if (!response) {
            break;
        }
        entry.expire_after(limits.answer);
        const auto [error, written] =
            co_await http::async_write(entry.socket(), *response, no_throw);
        if (error) {
            co_return;
        }
        if (!response->keep_alive()) {
            break;
        }
    }
    co_await linger(entry, buffer, limits);
}

asio::awaitable<void> close_expired_connections(ConnectionTable& table,
                                                std::chrono::milliseconds every) {
    asio::steady_timer timer{co_await asio::this_coro::executor};
    for (;;) {
        timer.expires_after(every);
        if (const auto [error] = co_await timer.async_wait(no_throw); error) {
            co_return;
        }
        table.close_expired();
    }
}

}  // namespace pellamy::desktop::web
