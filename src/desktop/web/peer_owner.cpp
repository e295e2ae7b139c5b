/*
 * Finds which user owns the process at the other end of a local TCP connection by asking the
 * kernel's socket diagnostics over netlink. owner_of reads the connection's two addresses and
 * looks up the peer's socket by swapping them. It sends one numbered request and waits a bounded
 * time for the answer carrying that number. It then compares the owner's uid with this process's
 * effective user. Without the Linux calls, and on any failure, the owner is unknown.
 */
#include "desktop/web/peer_owner.hpp"

#if PELLAMY_LINUX_CALLS
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#endif

namespace pellamy::desktop::web {

#if PELLAMY_LINUX_CALLS

namespace {

using Clock = std::chrono::steady_clock;

struct DiagnosticsRequest {
    nlmsghdr header;
    inet_diag_req_v2 request;
};
// The kernel must receive the netlink header directly followed by the request, with no padding
// between them.
static_assert(sizeof(DiagnosticsRequest) == sizeof(nlmsghdr) + sizeof(inet_diag_req_v2));

// The peer's socket as the kernel files it: the peer's address and port are
// its source, ours its destination. None for what is not an IPv4 connection.
std::optional<inet_diag_sockid> peer_socket(int connection) {
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t local_length = sizeof local;
    socklen_t peer_length = sizeof peer;
    if (::getsockname(connection, reinterpret_cast<sockaddr*>(&local), &local_length) != 0 ||
        ::getpeername(connection, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0 ||
        local.sin_family != AF_INET || peer.sin_family != AF_INET) {
        return std::nullopt;
    }
    inet_diag_sockid id{};
    // Ports and addresses stay in the network byte order the socket calls return. Only the first
    // address word is used for IPv4.
    id.idiag_sport = peer.sin_port;
    id.idiag_dport = local.sin_port;
    id.idiag_src[0] = peer.sin_addr.s_addr;
    id.idiag_dst[0] = local.sin_addr.s_addr;
    // No cookie is given, so the kernel finds the socket by its addresses and ports alone.
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return id;
}

bool send_request(int diagnostics, const inet_diag_sockid& id, std::uint32_t sequence) {
    DiagnosticsRequest message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = sequence;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    // All state bits are set, so the socket is found whatever TCP state it is in.
    message.request.idiag_states = ~0U;
    message.request.id = id;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent = 0;
    do {
        sent = ::sendto(diagnostics, &message, sizeof message, 0,
                        reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(sizeof message);
}

// What one datagram from the kernel says of request `sequence`.
struct Answer {
    enum class Kind { None, Refused, Owner };
    Kind kind = Kind::None;  // None: the datagram holds no answer to it
    uid_t owner = 0;         // with Owner
};

Answer answer_in(std::span<const char> datagram, std::uint32_t sequence) {
    while (datagram.size() >= sizeof(nlmsghdr)) {
        nlmsghdr header{};
        std::memcpy(&header, datagram.data(), sizeof header);
        // A length shorter than a header, or one running past the datagram, leaves the rest
        // unreadable, so the request counts as refused.
        if (header.nlmsg_len < sizeof header || header.nlmsg_len > datagram.size()) {
            return {Answer::Kind::Refused};
        }
        if (header.nlmsg_seq == sequence) {
            // Any other message type for our sequence, such as a netlink error, is a refusal.
            if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                header.nlmsg_len < sizeof header + sizeof(inet_diag_msg)) {
                return {Answer::Kind::Refused};
            }
            inet_diag_msg found{};
            std::memcpy(&found, datagram.data() + sizeof header, sizeof found);
            return {Answer::Kind::Owner, found.idiag_uid};
        }
        // Messages for other sequence numbers are skipped at their aligned length. min keeps a
        // padded last message from stepping past the end.
        datagram =
            datagram.subspan(std::min<std::size_t>(NLMSG_ALIGN(header.nlmsg_len), datagram.size()));
    }
    return {};
}

// The answer to request `sequence`, skipping late answers to requests given
// up on; none when the kernel refused or did not answer by `deadline`.
std::optional<uid_t> read_answer(int diagnostics, std::uint32_t sequence,
                                 Clock::time_point deadline) {
    alignas(nlmsghdr) std::array<char, 8192> datagram{};
    for (;;) {
        // Rounded up, so a remainder under a millisecond still gives a positive wait rather than
        // zero.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return std::nullopt;
        }
        sockaddr_nl sender{};
        socklen_t sender_length = sizeof sender;
        const ssize_t count = ::recvfrom(diagnostics, datagram.data(), datagram.size(), 0,
                                         reinterpret_cast<sockaddr*>(&sender), &sender_length);
        // The socket is non-blocking. On EINTR the loop retries at once, and on EAGAIN it polls
        // for up to the time left. An empty read or any other error ends the query.
        if (count > 0) {
            // Only the kernel speaks for sockets; anything else is passed over.
            const auto answer =
                sender.nl_pid == 0
                    ? answer_in({datagram.data(), static_cast<std::size_t>(count)}, sequence)
                    : Answer{};
            if (answer.kind == Answer::Kind::Owner) {
                return answer.owner;
            }
            if (answer.kind == Answer::Kind::Refused) {
                return std::nullopt;
            }
        } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
            return std::nullopt;
        } else if (errno == EAGAIN) {
            pollfd readable{diagnostics, POLLIN, 0};
            ::poll(&readable, 1, static_cast<int>(left));
        }
    }
}

}  // namespace

PeerOwnerQuery::PeerOwnerQuery()
    : diagnostics_(
          ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_SOCK_DIAG)),
      user_(::geteuid()) {}

PeerOwner PeerOwnerQuery::owner_of(int connection) {
    const auto id = peer_socket(connection);
    // Each query takes a fresh sequence number, so late answers to earlier queries are told apart
    // from this one.
    if (!diagnostics_ || !id || !send_request(diagnostics_.get(), *id, ++sequence_)) {
        return PeerOwner::unknown;
    }
    const auto owner = read_answer(diagnostics_.get(), sequence_, Clock::now() + answer_limit);
    if (!owner) {
        return PeerOwner::unknown;
    }
    return *owner == user_ ? PeerOwner::same_user : PeerOwner::other_user;
}

#else

PeerOwnerQuery::PeerOwnerQuery() = default;

PeerOwner PeerOwnerQuery::owner_of(int /*connection*/) {
    return PeerOwner::unknown;
}

#endif

}  // namespace pellamy::desktop::web
