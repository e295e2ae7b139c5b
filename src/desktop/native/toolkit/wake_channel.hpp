#pragma once

#include <expected>
#include <system_error>

#include "core/unique_fd.hpp"

namespace pellamy::desktop::native::toolkit {

// A descriptor that polls readable once any thread has posted, until the
// waiting thread resets it.
class WakeChannel {
public:
    static std::expected<WakeChannel, std::error_code> open();

    int fd() const { return readable_.get(); }
    // Any thread; never blocks.
    void post() noexcept;
    // A post after this wakes the next poll again.
    void reset() noexcept;

private:
    WakeChannel(core::UniqueFd readable, core::UniqueFd writable)
        : readable_(std::move(readable)), writable_(std::move(writable)) {}

    core::UniqueFd readable_;
    core::UniqueFd writable_;  // empty where readable_ takes the posts itself
};

}  // namespace pellamy::desktop::native::toolkit
