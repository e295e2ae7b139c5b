#include "core/descriptors.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "support/case_name.hpp"

namespace pellamy::core {
namespace {

bool close_on_exec(int fd) {
    return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

bool non_blocking(int fd) {
    return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0;
}

// A listener on an ephemeral loopback port with one connection waiting.
struct Listener {
    UniqueFd listening = open_stream_socket(AF_INET).value();
    UniqueFd client = open_stream_socket(AF_INET).value();

    Listener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* generic = reinterpret_cast<sockaddr*>(&address);
        EXPECT_EQ(::bind(listening.get(), generic, length), 0);
        EXPECT_EQ(::listen(listening.get(), 1), 0);
        EXPECT_EQ(::getsockname(listening.get(), generic, &length), 0);
        const int connected = ::connect(client.get(), generic, length);
        EXPECT_TRUE(connected == 0 || errno == EINPROGRESS);
        pollfd waiting{listening.get(), POLLIN, 0};
        EXPECT_EQ(::poll(&waiting, 1, 10'000), 1);
    }
};

struct OpenCase {
    std::string name;
    std::function<std::vector<UniqueFd>()> open;
    bool non_blocking;
};

class Descriptors : public ::testing::TestWithParam<OpenCase> {};

// A child started by another thread at any moment inherits none of them.
TEST_P(Descriptors, AreCloseOnExecAndBlockAsAsked) {
    for (const UniqueFd& fd : GetParam().open()) {
        ASSERT_TRUE(fd);
        EXPECT_TRUE(close_on_exec(fd.get()));
        EXPECT_EQ(non_blocking(fd.get()), GetParam().non_blocking);
    }
}

std::vector<UniqueFd> both_ends(Blocking blocking) {
    auto pipe = open_pipe(blocking).value();
    std::vector<UniqueFd> ends;
    ends.push_back(std::move(pipe.read));
    ends.push_back(std::move(pipe.write));
    return ends;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Descriptors,
    ::testing::Values(OpenCase{"Pipe", [] { return both_ends(Blocking::Yes); }, false},
                      OpenCase{"NonBlockingPipe", [] { return both_ends(Blocking::No); }, true},
                      OpenCase{"StreamSocket",
                               [] {
                                   std::vector<UniqueFd> fds;
                                   fds.push_back(open_stream_socket(AF_INET).value());
                                   return fds;
                               },
                               true},
                      OpenCase{"AcceptedConnection",
                               [] {
                                   const Listener listener;
                                   std::vector<UniqueFd> fds;
                                   fds.push_back(
                                       accept_connection(listener.listening.get()).value());
                                   return fds;
                               },
                               true}),
    testing::case_name<OpenCase>);

TEST(AcceptConnection, FailsWithEagainWhenNoneWaits) {
    const UniqueFd listening = open_stream_socket(AF_INET).value();
    ASSERT_EQ(::listen(listening.get(), 1), 0);
    const auto accepted = accept_connection(listening.get());
    ASSERT_FALSE(accepted);
    EXPECT_TRUE(accepted.error() == std::errc::resource_unavailable_try_again ||
                accepted.error() == std::errc::operation_would_block);
}

TEST(Drain, EmptiesANonBlockingPipe) {
    const Pipe pipe = open_pipe(Blocking::No).value();
    const std::string bytes(10'000, 'x');
    ASSERT_EQ(::write(pipe.write.get(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
    drain(pipe.read.get());
    char byte = 0;
    EXPECT_EQ(::read(pipe.read.get(), &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
}

}  // namespace
}  // namespace pellamy::core
