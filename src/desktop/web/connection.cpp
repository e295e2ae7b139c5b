#include "desktop/web/connection.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>
#include <optional>
#include <utility>

namespace pellamy::desktop::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

namespace {

constexpr auto no_throw = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t read_size = 4096;
// Room in the system for answers a peer has not taken yet: the largest asset
// leaves in one write, and a peer that reads slowly keeps the server waiting,
// which its budget counts, instead of growing the buffer to megabytes.
constexpr int send_buffer_size = 128 * 1024;

// The next request head, already buffered behind the last one or not: within
// the head time, after at most the keep-alive pause when none of it has come
// yet. The answer to it, or none when the connection is to end without one.
asio::awaitable<std::optional<Response>> read_and_answer(ConnectionTable::Entry& entry,
                                                         beast::flat_buffer& buffer, bool first,
                                                         const App& app,
                                                         const ConnectionLimits& limits) {
    entry.set_idle();
    bool paused = !first && buffer.size() == 0;
    entry.expire_after(paused ? limits.keep_alive_idle : limits.request_head);
    HeadParser parser;
    limit_to_head(parser);
    // Bytes of this head the parser has taken. It is offered no more than the
    // limit's worth, so a head it completes is within the limit, and it
    // refuses what is not HTTP as soon as it sees it.
    std::size_t taken = 0;
    for (;;) {
        if (buffer.size() > 0) {
            const std::size_t offered = std::min(buffer.size(), max_head_size - taken);
            boost::system::error_code error;
            const std::size_t used = parser.put(asio::buffer(buffer.data().data(), offered), error);
            buffer.consume(used);
            taken += used;
            if (parser.is_header_done()) {
                break;
            }
            if (error == http::error::header_limit || taken + buffer.size() >= max_head_size) {
                entry.set_busy();
                co_return head_too_large();
            }
            if (error != http::error::need_more) {
                co_return std::nullopt;
            }
        }
        const auto [error, count] =
            co_await entry.socket().async_read_some(buffer.prepare(read_size), no_throw);
        if (error) {
            co_return std::nullopt;
        }
        buffer.commit(count);
        if (std::exchange(paused, false)) {
            entry.expire_after(limits.request_head);
        }
    }
    entry.set_busy();
    co_return answer(app, parser.get(), !parser.is_done());
}

// Sends what the socket takes at once and waits, within the answer time, only
// for the rest: most answers leave without a turn of the event loop.
asio::awaitable<bool> write_answer(ConnectionTable::Entry& entry, Response& response,
                                   const ConnectionLimits& limits) {
    http::response_serializer<Body> serializer{response};
    boost::system::error_code error;
    while (!error && !serializer.is_done()) {
        http::write_some(entry.socket(), serializer, error);
    }
    if (error != asio::error::would_block) {
        co_return !error;
    }
    entry.expire_after(limits.answer);
    const auto [write_error, written] =
        co_await http::async_write(entry.socket(), serializer, no_throw);
    co_return !write_error;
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

asio::awaitable<void> serve_connection(ConnectionTable::Entry entry, const App& app,
                                       const ConnectionLimits& limits) {
    // Writes that cannot finish at once must return rather than block.
    boost::system::error_code error;
    entry.socket().non_blocking(true, error);
    if (!error) {
        entry.socket().set_option(tcp::socket::send_buffer_size{send_buffer_size}, error);
    }
    if (error) {
        co_return;
    }
    beast::flat_buffer buffer;
    for (bool first = true;; first = false) {
        auto response = co_await read_and_answer(entry, buffer, first, app, limits);
        if (!response) {
            break;
        }
        // Near the end of its work budget a connection closes after a whole
        // answer, so that a client that keeps it for days is not cut mid-way.
        if (entry.busy_left() < limits.answer) {
            response->keep_alive(false);
        }
        if (!co_await write_answer(entry, *response, limits)) {
            co_return;
        }
        if (!response->keep_alive()) {
            break;
        }
    }
    co_await linger(entry, buffer, limits);
}

}  // namespace pellamy::desktop::web
