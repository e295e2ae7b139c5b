// What the dashboard pays per connection: a loopback connect and accept, and
// the same with the question to the kernel of who owns the other end.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>

#include "core/descriptors.hpp"
#include "desktop/web/peer_owner.hpp"

namespace {

using namespace pellamy;

class Loopback {
public:
    Loopback() {
        listener_ = std::move(core::open_stream_socket(AF_INET).value());
        address_.sin_family = AF_INET;
        address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // address_ is value-initialised, so its port is zero and bind takes any free port;
        // getsockname then writes the chosen port back into address_, which connect uses later,
        // and length serves both calls.
        socklen_t length = sizeof address_;
        ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address_), length);
        ::listen(listener_.get(), 128);
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address_), &length);
    }

    // A client end, connected and accepted; the accepted end is returned.
    core::UniqueFd connect_and_accept(core::UniqueFd& client) {
        // The client end is stored in the caller's object, so it stays open as long as the caller
        // keeps it; the socket is blocking, so connect returns only once the loopback handshake is
        // done.
        client = core::UniqueFd{::socket(AF_INET, SOCK_STREAM, 0)};
        ::connect(client.get(), reinterpret_cast<const sockaddr*>(&address_), sizeof address_);
        // A timeout of -1 waits with no limit until the listener is readable, meaning a connection
        // is queued and accept_connection will find it.
        pollfd waiting{listener_.get(), POLLIN, 0};
        ::poll(&waiting, 1, -1);
        return std::move(core::accept_connection(listener_.get()).value());
    }

private:
    core::UniqueFd listener_;
    sockaddr_in address_{};
};

void BM_ConnectAndAccept(benchmark::State& state) {
    Loopback loopback;
    for (auto _ : state) {
        // Both ends are declared inside the loop, so both go out of scope at the end of each
        // iteration.
        core::UniqueFd client;
        auto accepted = loopback.connect_and_accept(client);
        benchmark::DoNotOptimize(accepted.get());
    }
}
BENCHMARK(BM_ConnectAndAccept);

void BM_ConnectAcceptAndAskTheOwner(benchmark::State& state) {
    Loopback loopback;
    // Created once outside the loop, so each iteration times only the connection and one owner
    // query.
    desktop::web::PeerOwnerQuery owners;
    for (auto _ : state) {
        core::UniqueFd client;
        auto accepted = loopback.connect_and_accept(client);
        benchmark::DoNotOptimize(owners.owner_of(accepted.get()));
    }
}
BENCHMARK(BM_ConnectAcceptAndAskTheOwner);

// The question alone, on one connection.
void BM_AskTheOwner(benchmark::State& state) {
    Loopback loopback;
    core::UniqueFd client;
    const auto accepted = loopback.connect_and_accept(client);
    desktop::web::PeerOwnerQuery owners;
    // Checked before timing: if a loopback connection from this same process is not reported as
    // same_user, the run is marked as an error and the timed loop runs no iterations.
    if (owners.owner_of(accepted.get()) != desktop::web::PeerOwner::same_user) {
        state.SkipWithError("the kernel does not say who owns a loopback connection");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(owners.owner_of(accepted.get()));
    }
}
BENCHMARK(BM_AskTheOwner);

}  // namespace
