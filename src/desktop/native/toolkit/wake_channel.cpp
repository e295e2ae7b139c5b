#include "desktop/native/toolkit/wake_channel.hpp"

#include <unistd.h>

#include <cerrno>

#if PELLAMY_LINUX_CALLS
#include <sys/eventfd.h>

#include <cstdint>
#else
#include "core/descriptors.hpp"
#endif

namespace pellamy::desktop::native::toolkit {

#if PELLAMY_LINUX_CALLS

// An eventfd: one descriptor, a counter however many posts come.
std::expected<WakeChannel, std::error_code> WakeChannel::open() {
    core::UniqueFd counter{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    if (!counter) {
        return std::unexpected{std::error_code{errno, std::system_category()}};
    }
    return WakeChannel{std::move(counter), core::UniqueFd{}};
}

void WakeChannel::post() noexcept {
    // Fails only when the counter is already huge, which wakes the loop anyway.
    const std::uint64_t one = 1;
    (void)!::write(readable_.get(), &one, sizeof one);
}

void WakeChannel::reset() noexcept {
    std::uint64_t count = 0;
    (void)!::read(readable_.get(), &count, sizeof count);
}

#else

// A non-blocking pipe: a post that finds it full has a wake-up waiting already.
std::expected<WakeChannel, std::error_code> WakeChannel::open() {
    auto pipe = core::open_pipe(core::Blocking::No);
    if (!pipe) {
        return std::unexpected{pipe.error()};
    }
    return WakeChannel{std::move(pipe->read), std::move(pipe->write)};
}

void WakeChannel::post() noexcept {
    const char byte = 1;
    (void)!::write(writable_.get(), &byte, 1);
}

void WakeChannel::reset() noexcept {
    core::drain(readable_.get());
}

#endif

}  // namespace pellamy::desktop::native::toolkit
