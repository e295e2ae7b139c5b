/*
 * Provides helpers for the dashboard server tests. RunningDashboard::start runs a Server on a port
 * the system picks and answers status from a shared PublishedBytes. It keeps the address and token
 * that request and fill paste into placeholder text. Peer is a raw loopback client that sends its
 * bytes on construction and then reads without blocking. expect_security_headers compares a
 * response's security headers with the expected list.
 */
#include "dashboard_support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "support/security_headers.hpp"

namespace pellamy::desktop::web::testing {
namespace {

// Each search resumes after the text just inserted, so a replacement that contains `from` is not
// replaced again. For example, "{port}:{port}" with "1" becomes "1:1".
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

void PublishedBytes::publish(std::string json) {
    // Allocated before taking the lock, so the lock covers only the pointer swap. A reader still
    // holding the old bytes keeps them alive.
    auto next = std::make_shared<const std::string>(std::move(json));
    const std::scoped_lock lock{mutex_};
    current_ = std::move(next);
}

std::shared_ptr<const std::string> PublishedBytes::current() const {
    const std::scoped_lock lock{mutex_};
    return current_;
}

RunningDashboard RunningDashboard::start(const ConnectionLimits& limits) {
    auto status = std::make_shared<PublishedBytes>();
    // Port 0 lets the system choose a free port. The callback holds its own reference to `status`,
    // so the bytes outlive this function.
    auto server = Server::start(
        0, [status] { return status->current(); }, limits);
    if (!server) {
        throw std::runtime_error("server did not start: " + server.error().message());
    }
    const std::uint16_t port = port_of(server->url());
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string token = token_of(server->url());
    // The brace order follows the members of RunningDashboard: status, server, port, host, origin,
    // authorization, token.
    return {std::move(status), std::move(*server), port, host,
            "http://" + host,  "Bearer " + token,  token};
}

std::string RunningDashboard::fill(std::string_view text) const {
    std::string filled = replace_all(std::string{text}, "{host}", host);
    filled = replace_all(std::move(filled), "{origin}", origin);
    filled = replace_all(std::move(filled), "{authorization}", authorization);
    filled = replace_all(std::move(filled), "{token}", token);
    return replace_all(std::move(filled), "{port}", std::to_string(port));
}

std::string RunningDashboard::request(std::string_view method, std::string_view target,
                                      const Headers& headers) const {
    std::string text{method};
    text.append(" ").append(fill(target)).append(" HTTP/1.1\r\n");
    for (const auto& [name, value] : headers) {
        text.append(name).append(": ").append(fill(value)).append("\r\n");
    }
    return text + "\r\n";
}

RawResponse RunningDashboard::get(std::string_view target) const {
    Headers headers{{"Host", "{host}"}};
    if (target.starts_with("/api/")) {
        headers.emplace_back("Authorization", "{authorization}");
    }
    return round_trip(port, request("GET", target, headers));
}

Peer::Peer(std::uint16_t port, std::string_view sent, int receive_buffer)
    : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // The descriptor is marked close-on-exec; failure to create or mark it throws with errno.
    if (!socket_ || ::fcntl(socket_.get(), F_SETFD, FD_CLOEXEC) != 0) {
        throw std::system_error{errno, std::system_category(), "socket"};
    }
    // Set before connecting, so that the window offered is small from the start.
    if (receive_buffer > 0) {
        ::setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    // A 5-second send limit, so that sending to a server which has stopped reading fails instead
    // of hanging.
    const timeval timeout{5, 0};
    ::setsockopt(socket_.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
        0) {
        throw std::system_error{errno, std::system_category(), "connect"};
    }
    // send may take only part of the bytes; the loop drops what went out and sends the rest.
    while (!sent.empty()) {
        const ssize_t count = send_without_sigpipe(socket_.get(), sent);
        if (count < 0) {
            throw std::system_error{errno, std::system_category(), "send"};
        }
        sent.remove_prefix(static_cast<std::size_t>(count));
    }
}

bool Peer::read_some(std::size_t most) {
    std::vector<char> bytes(most);
    // Stops when nothing more has arrived, when `most` bytes have been read, or when the
    // connection ends. A zero return or any error other than EAGAIN counts as the end. The bytes
    // are dropped and only counted.
    while (!ended_ && most > 0) {
        const ssize_t count = ::recv(socket_.get(), bytes.data(), most, MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        ended_ = count <= 0;
        if (count > 0) {
            most -= static_cast<std::size_t>(count);
            received_ += static_cast<std::size_t>(count);
        }
    }
    return !ended_;
}

void Peer::finish_sending() {
    ::shutdown(socket_.get(), SHUT_WR);
}

bool Peer::readable_within(std::chrono::milliseconds limit) const {
    pollfd readable{socket_.get(), POLLIN, 0};
    // poll also reports 1 for a hang-up, so the end counts as readable; nothing is consumed.
    return ::poll(&readable, 1, static_cast<int>(limit.count())) == 1;
}

bool Peer::ends_within(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Reads at least once, even with a zero limit, then every 10 ms until the end or the deadline.
    while (read_some(1 << 16) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return ended_;
}

const Headers& security_headers() {
    static const Headers headers{expected_security_headers.begin(),
                                 expected_security_headers.end()};
    return headers;
}

void expect_security_headers(const RawResponse& response) {
    // Collects the response's headers whose names match an expected one, in response order.
    // Equality with the list then means each appears once, in order, with its value; other headers
    // are ignored.
    Headers in_order;
    for (const auto& header : response.headers) {
        for (const auto& expected : security_headers()) {
            if (same_header_name(header.first, expected.first)) {
                in_order.push_back(header);
            }
        }
    }
    EXPECT_EQ(in_order, security_headers());
}

}  // namespace pellamy::desktop::web::testing
