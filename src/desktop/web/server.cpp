#include "desktop/web/server.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <thread>
#include <utility>

#include "core/descriptors.hpp"
#include "core/named_thread.hpp"
#include "desktop/web/connection.hpp"
#include "desktop/web/connection_table.hpp"
#include "desktop/web/guard.hpp"
#include "desktop/web/peer_owner.hpp"
#include "desktop/web/token.hpp"

namespace pellamy::desktop::web {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr auto no_throw = asio::as_tuple(asio::use_awaitable);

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

// The peer gave up before we took the connection: nothing is wrong with us.
bool is_connection_error(int error) {
    return error == ECONNREFUSED || error == ECONNABORTED || error == ECONNRESET || error == EINTR;
}

// Whether a connection waits to be accepted: out of descriptors, accepting
// fails the same whether one waits or not.
bool connection_waiting(tcp::acceptor& listener) {
    pollfd waiting{listener.native_handle(), POLLIN, 0};
    return ::poll(&waiting, 1, 0) == 1;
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
// each as its own coroutine; a full table makes room for it. Another user's
// connection is closed unread, before it can take a slot.
asio::awaitable<void> accept_connections(tcp::acceptor listener, const App& app,
                                         ConnectionTable& table, ExpirySweep& sweep,
                                         PeerOwnerQuery& owners, const ConnectionLimits& limits) {
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer pause{executor};
    for (;;) {
        // Not the acceptor's own accept, which cannot set close-on-exec.
        auto descriptor = core::accept_connection(listener.native_handle());
        if (descriptor) {
            if (owners.owner_of(descriptor->get()) == PeerOwner::other_user) {
                continue;
            }
            tcp::socket socket{executor};
            if (adopt(socket, std::move(*descriptor))) {
                continue;
            }
            asio::co_spawn(executor, serve_connection(table.admit(std::move(socket)), app, limits),
                           asio::detached);
            sweep.arm(executor);
        } else if (const int refused = descriptor.error().value();
                   refused == EAGAIN || refused == EWOULDBLOCK ||
                   (refused == EMFILE && !connection_waiting(listener))) {
            const auto [error] = co_await listener.async_wait(tcp::acceptor::wait_read, no_throw);
            if (error) {
                co_return;
            }
        } else if (refused == EMFILE && table.make_room()) {
            // Another part of the tray holds more descriptors than was left
            // to it: a held connection gives way to the new one.
        } else if (!is_connection_error(refused)) {
            // Out of descriptors or memory: give the system a moment.
            pause.expires_after(std::chrono::seconds{1});
            co_await pause.async_wait(no_throw);
        }
    }
}

// The connections the server may hold: what the soft descriptor limit leaves
// beside the headroom, at most `limits.connections` and at least one. The
// limit is not raised: children inherit it, and programs that use select()
// break above 1024.
std::size_t connection_capacity(const ConnectionLimits& limits) {
    rlimit descriptors{};
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) != 0 || descriptors.rlim_cur == RLIM_INFINITY) {
        return limits.connections;
    }
    const rlim_t room = descriptors.rlim_cur > limits.descriptor_headroom
                            ? descriptors.rlim_cur - limits.descriptor_headroom
                            : 1;
    return static_cast<std::size_t>(std::clamp<rlim_t>(room, 1, limits.connections));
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
        : limits(given),
          table({connection_capacity(given), given.busy_total, given.idle_grace}),
          sweep(table, given.check_interval()) {}

    App app;
    ConnectionLimits limits;
    ConnectionTable table;
    ExpirySweep sweep;
    PeerOwnerQuery owners;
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
                                          runtime->owners, runtime->limits),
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
