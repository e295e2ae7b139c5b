#include "desktop/web/server.hpp"

#include <fmt/format.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <cerrno>
#include <optional>
#include <thread>
#include <utility>

#include "core/descriptors.hpp"
#include "core/named_thread.hpp"
#include "desktop/web/connection_table.hpp"
#include "desktop/web/guard.hpp"
#include "desktop/web/token.hpp"

namespace pellamy::desktop::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

namespace {

constexpr auto no_throw = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t read_size = 4096;

// Hands an IPv4 socket's descriptor to `socket` (a socket or an acceptor),
// which closes it from then on; on error the descriptor is closed here.
template <typename Socket>
boost::system::error_code adopt(Socket& socket, core::UniqueFd descriptor) {
    boost::system::error_code error;
    socket.assign(tcp::v4(), descriptor.get(), error);
    if (!error) {
        descriptor.release();
    }
    return error;
}

// A close-on-exec, non-blocking TCP socket listening on 127.0.0.1:port with
// address reuse and a backlog of 128.
std::expected<tcp::acceptor, std::error_code> listen_on_loopback(asio::io_context& context,
                                                                 std::uint16_t port) {
    // Created here rather than by the acceptor, which cannot make it
    // close-on-exec: other threads of the tray start child processes.
    auto descriptor = core::open_stream_socket(AF_INET);
    if (!descriptor) {
        return std::unexpected{descriptor.error()};
    }
    tcp::acceptor acceptor{context};
    auto error = adopt(acceptor, std::move(*descriptor));
    if (!error) {
        acceptor.set_option(tcp::acceptor::reuse_address{true}, error);
    }
    if (!error) {
        acceptor.bind({asio::ip::address_v4::loopback(), port}, error);
    }
    if (!error) {
        acceptor.listen(128, error);
    }
    if (!error) {
        acceptor.non_blocking(true, error);
    }
    if (error) {
        return std::unexpected{std::error_code{error}};
    }
    return acceptor;
}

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

// Serves the requests of one connection (HTTP/1.1, keep-alive) until the peer
// closes it, sends something that is not HTTP, asks to close, sends a body or
// runs out of time; then lingers briefly so that the last answer arrives.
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

// The peer gave up before we took the connection: nothing is wrong with us.
bool is_connection_error(int error) {
    return error == ECONNREFUSED || error == ECONNABORTED || error == ECONNRESET || error == EINTR;
}

// Closes the connections whose time is up, sweeping every `interval` while
// the table holds any: an idle dashboard leaves its thread asleep.
class ExpirySweep {
public:
    ExpirySweep(ConnectionTable& table, std::chrono::milliseconds interval)
        : table_(table), interval_(interval) {}

    // Called for each connection admitted; starts sweeping unless it already is.
    void arm(const asio::any_io_executor& executor) {
        if (!running_) {
            running_ = true;
            asio::co_spawn(executor, run(), asio::detached);
        }
    }

private:
    asio::awaitable<void> run() {
        asio::steady_timer timer{co_await asio::this_coro::executor};
        do {
            timer.expires_after(interval_);
            if (const auto [error] = co_await timer.async_wait(no_throw); error) {
                break;
            }
            table_.close_expired();
        } while (!table_.empty());
        running_ = false;
    }

    ConnectionTable& table_;
    std::chrono::milliseconds interval_;
    bool running_ = false;
};

// Accepts connections for as long as the listener can be waited on, serving
// each one the table admits as its own coroutine.
asio::awaitable<void> accept_connections(tcp::acceptor listener, const App& app,
                                         ConnectionTable& table, ExpirySweep& sweep,
                                         const ConnectionLimits& limits) {
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer pause{executor};
    for (;;) {
        // Not the acceptor's own accept, which cannot set close-on-exec.
        auto descriptor = core::accept_connection(listener.native_handle());
        if (descriptor) {
            tcp::socket socket{executor};
            if (adopt(socket, std::move(*descriptor))) {
                continue;
            }
            if (auto entry = table.admit(std::move(socket))) {
                asio::co_spawn(executor, serve_connection(std::move(*entry), app, limits),
                               asio::detached);
                sweep.arm(executor);
            }
        } else if (const int refused = descriptor.error().value();
                   refused == EAGAIN || refused == EWOULDBLOCK) {
            const auto [error] = co_await listener.async_wait(tcp::acceptor::wait_read, no_throw);
            if (error) {
                co_return;
            }
        } else if (!is_connection_error(refused)) {
            // Out of descriptors or memory: give the system a moment.
            pause.expires_after(std::chrono::seconds{1});
            co_await pause.async_wait(no_throw);
        }
    }
}

void run_server_thread(asio::io_context& context) noexcept {
    try {
        context.run();
    } catch (...) {
        // A failed serving loop ends the server quietly; the tray keeps running.
    }
}

}  // namespace

// Declared in this order so that the coroutines, which refer to `app`, the
// limits, the table and the sweep, go with the context before those go.
struct Server::Runtime {
    explicit Runtime(const ConnectionLimits& given)
        : limits(given), table(given.connections), sweep(table, given.check_interval()) {}

    App app;
    ConnectionLimits limits;
    ConnectionTable table;
    ExpirySweep sweep;
    // One thread does all I/O; the only call from elsewhere is stop(), which
    // keeps its lock under this hint.
    asio::io_context context{BOOST_ASIO_CONCURRENCY_HINT_UNSAFE_IO};
    std::thread thread;

    ~Runtime() {
        context.stop();
        if (thread.joinable()) {
            thread.join();
        }
    }
};

Server::Server(std::unique_ptr<Runtime> runtime, std::string url)
    : runtime_(std::move(runtime)), url_(std::move(url)) {}

Server::Server(Server&&) noexcept = default;
Server& Server::operator=(Server&&) noexcept = default;
Server::~Server() = default;

std::expected<Server, std::error_code> Server::start(std::uint16_t port, StatusSource status,
                                                     const ConnectionLimits& limits) {
    try {
        auto runtime = std::make_unique<Runtime>(limits);
        auto listener = listen_on_loopback(runtime->context, port);
        if (!listener) {
            return std::unexpected{listener.error()};
        }
        boost::system::error_code error;
        const auto bound = listener->local_endpoint(error);
        if (error) {
            return std::unexpected{std::error_code{error}};
        }
        const auto token = make_access_token();
        if (!token) {
            return std::unexpected{token.error()};
        }

        App& app = runtime->app;
        app.expected_host = fmt::format("{}:{}", bound.address().to_string(), bound.port());
        app.expected_origin = "http://" + app.expected_host;
        app.expected_authorization = "Bearer " + *token;
        app.status = std::move(status);
        std::string url = app.expected_origin + "/#token=" + *token;

        asio::co_spawn(runtime->context,
                       accept_connections(std::move(*listener), app, runtime->table, runtime->sweep,
                                          runtime->limits),
                       asio::detached);
        runtime->thread = core::start_named_thread(
            "desktop-webui", [&context = runtime->context] { run_server_thread(context); });
        return Server{std::move(runtime), std::move(url)};
    } catch (const boost::system::system_error& failure) {
        return std::unexpected{std::error_code{failure.code()}};
    } catch (const std::system_error& failure) {
        return std::unexpected{failure.code()};
    }
}

}  // namespace pellamy::desktop::web
