#pragma once

#include <pthread.h>

#include <thread>
#include <utility>

namespace pellamy::core {

// Starts a thread under a name that debuggers and process listings show.
// Throws std::system_error, as std::thread does, when no thread can start.
template <typename Body>
std::thread start_named_thread(const char* name, Body body) {
#if !PELLAMY_LINUX_CALLS && defined(__APPLE__)
    // macOS names only the calling thread.
    return std::thread{[name, body = std::move(body)]() mutable {
        ::pthread_setname_np(name);
        body();
    }};
#else
    // Named from here so that the name is in place once this returns. POSIX
    // has no call for it; the POSIX build on Linux uses glibc's too.
    std::thread thread{std::move(body)};
    ::pthread_setname_np(thread.native_handle(), name);
    return thread;
#endif
}

}  // namespace pellamy::core
