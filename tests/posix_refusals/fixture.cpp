// Must not compile in the POSIX build: each line uses what only Linux has,
// unguarded, as code that macOS would refuse. check.cmake expects every name
// in the errors.
#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/pidfd.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <array>
#include <ctime>

int refused_socket() {
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

int refused_nonblocking_socket() {
    return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
}

long refused_send(int fd) {
    return ::send(fd, "x", 1, MSG_NOSIGNAL);
}

// A test for the flag picks Linux's path on Linux alone: refused too.
#ifdef MSG_NOSIGNAL
#endif

int refused_accept(int fd) {
    return ::accept4(fd, nullptr, nullptr, 0);
}

int refused_pipe() {
    std::array<int, 2> ends{};
    return ::pipe2(ends.data(), 0);
}

int refused_limit() {
    rlimit limit{};
    return ::prlimit(0, RLIMIT_NOFILE, nullptr, &limit);
}

int refused_epoll() {
    return ::epoll_create1(0);
}

int refused_signalfd(const sigset_t& signals) {
    return ::signalfd(-1, &signals, 0);
}

int refused_eventfd() {
    return ::eventfd(0, 0);
}

int refused_eventfd_flag() {
    return EFD_CLOEXEC;
}

int refused_timerfd() {
    return ::timerfd_create(CLOCK_MONOTONIC, 0);
}

int refused_pidfd() {
    return ::pidfd_open(1, 0);
}

int refused_memfd() {
    return ::memfd_create("x", 0);
}
