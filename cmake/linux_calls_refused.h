// Forced into every file the POSIX build compiles (see cmake/Warnings.cmake):
// the calls and flags only Linux has, refused with a message at the line that
// uses them, since macOS would not compile it. Code that needs them is
// compiled under `#if PELLAMY_LINUX_CALLS`. A system header of its own, so the
// libraries' headers (Asio's reactor uses epoll) keep them; the build turns
// both warnings into errors.
#pragma once
#pragma clang system_header

#if defined(__cplusplus) && defined(__linux__) && defined(__clang__)

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/pidfd.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#define PELLAMY_REFUSED(name, instead) \
    "'" #name "' is Linux's; macOS has none (" instead "): guard with #if PELLAMY_LINUX_CALLS"

#define PELLAMY_REFUSE_CALL(function, instead) \
    [[deprecated(PELLAMY_REFUSED(function, instead))]] decltype(::function) function;

PELLAMY_REFUSE_CALL(pipe2, "core::open_pipe")
PELLAMY_REFUSE_CALL(accept4, "core::accept_connection")
PELLAMY_REFUSE_CALL(prlimit, "setrlimit in the process itself")
PELLAMY_REFUSE_CALL(epoll_create, "poll")
PELLAMY_REFUSE_CALL(epoll_create1, "poll")
PELLAMY_REFUSE_CALL(epoll_ctl, "poll")
PELLAMY_REFUSE_CALL(epoll_wait, "poll")
PELLAMY_REFUSE_CALL(epoll_pwait, "poll")
PELLAMY_REFUSE_CALL(signalfd, "a pipe written by a signal handler")
PELLAMY_REFUSE_CALL(eventfd, "a pipe")
PELLAMY_REFUSE_CALL(eventfd_read, "a pipe")
PELLAMY_REFUSE_CALL(eventfd_write, "a pipe")
PELLAMY_REFUSE_CALL(timerfd_create, "a poll timeout")
PELLAMY_REFUSE_CALL(timerfd_settime, "a poll timeout")
PELLAMY_REFUSE_CALL(timerfd_gettime, "a poll timeout")
PELLAMY_REFUSE_CALL(pidfd_open, "waitpid")
PELLAMY_REFUSE_CALL(pidfd_send_signal, "kill")
PELLAMY_REFUSE_CALL(pidfd_getfd, "none")
PELLAMY_REFUSE_CALL(memfd_create, "a file")
PELLAMY_REFUSE_CALL(dup3, "dup2, then FD_CLOEXEC")

#undef PELLAMY_REFUSE_CALL

// The flags are macros (over enumerators): each expansion, and each #ifdef,
// is refused, so that a test for the flag cannot pick Linux's path here.
#pragma clang deprecated(SOCK_CLOEXEC, PELLAMY_REFUSED(SOCK_CLOEXEC, "core::open_stream_socket"))
#pragma clang deprecated(SOCK_NONBLOCK, PELLAMY_REFUSED(SOCK_NONBLOCK, "core::open_stream_socket"))
#pragma clang deprecated(MSG_NOSIGNAL, PELLAMY_REFUSED(MSG_NOSIGNAL, "SO_NOSIGPIPE on the socket"))
#pragma clang deprecated(EPOLL_CLOEXEC, PELLAMY_REFUSED(EPOLL_CLOEXEC, "poll"))
#pragma clang deprecated(EFD_CLOEXEC, PELLAMY_REFUSED(EFD_CLOEXEC, "a pipe"))
#pragma clang deprecated(EFD_NONBLOCK, PELLAMY_REFUSED(EFD_NONBLOCK, "a pipe"))
#pragma clang deprecated(SFD_CLOEXEC, PELLAMY_REFUSED(SFD_CLOEXEC, "a pipe"))
#pragma clang deprecated(SFD_NONBLOCK, PELLAMY_REFUSED(SFD_NONBLOCK, "a pipe"))
#pragma clang deprecated(TFD_CLOEXEC, PELLAMY_REFUSED(TFD_CLOEXEC, "a poll timeout"))
#pragma clang deprecated(TFD_NONBLOCK, PELLAMY_REFUSED(TFD_NONBLOCK, "a poll timeout"))
#pragma clang deprecated(MFD_CLOEXEC, PELLAMY_REFUSED(MFD_CLOEXEC, "a file"))
#pragma clang deprecated(O_TMPFILE, PELLAMY_REFUSED(O_TMPFILE, "mkstemp"))

#undef PELLAMY_REFUSED

#endif
