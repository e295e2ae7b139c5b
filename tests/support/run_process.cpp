/*
 * Runs a program to completion with a given argument list and environment, with /dev/null as its
 * input and its output and error captured through two pipes. drain reads both pipes until each
 * ends. Only then is the child reaped and its exit status or terminating signal recorded.
 */
#include "support/run_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "core/descriptors.hpp"

namespace pellamy::testing {
namespace {

// The pointers borrow the strings' storage, so the vectors passed in must outlive the spawn; the
// trailing null ends the list.
std::vector<char*> c_strings(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (const auto& text : strings) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

void drain(std::array<int, 2> fds, std::string& out, std::string& err) {
    std::array<pollfd, 2> polls{pollfd{fds[0], POLLIN, 0}, pollfd{fds[1], POLLIN, 0}};
    int open_count = 2;
    while (open_count > 0) {
        // Waiting on both pipes together keeps a child that fills one pipe from stalling while the
        // other is read.
        if (::poll(polls.data(), polls.size(), -1) < 0 && errno != EINTR) {
            throw std::runtime_error("poll failed");
        }
        for (std::size_t i = 0; i < polls.size(); ++i) {
            if (polls[i].fd < 0 || polls[i].revents == 0) {
                continue;
            }
            std::array<char, 4096> buffer{};
            const ssize_t count = ::read(polls[i].fd, buffer.data(), buffer.size());
            if (count > 0) {
                (i == 0 ? out : err).append(buffer.data(), static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                ::close(polls[i].fd);
                // A read error other than an interruption closes that pipe just as end of file
                // does.
                polls[i].fd = -1;
                --open_count;
            }
        }
    }
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment) {
    auto out_pipe = core::open_pipe();
    auto err_pipe = core::open_pipe();
    if (!out_pipe || !err_pipe) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe->write.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe->write.get(), 2);

    auto args = c_strings(argv);
    auto env = c_strings(environment);
    pid_t pid = 0;
    // args[0] is used as the path and not looked up in PATH, and the child gets exactly
    // `environment`.
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must be closed, or drain would never see end of file.
    out_pipe->write.reset();
    err_pipe->write.reset();
    if (spawned != 0) {
        throw std::runtime_error("posix_spawn failed");
    }

    ProcessResult result;
    // drain() closes the read ends as they end.
    drain({out_pipe->read.release(), err_pipe->read.release()}, result.out, result.err);
    int status = 0;
    // Retried when a signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace pellamy::testing
