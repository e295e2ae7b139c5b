#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>

#include "core/unique_fd.hpp"

namespace pellamy::desktop::web {

enum class PeerOwner {
    same_user,   // the user the dashboard runs as
    other_user,  // another local user: the connection is not served
    unknown,     // the kernel did not say: the token alone guards
};

// Who owns the other end of a connection to the dashboard. The token reaches
// the browser on command lines that every local user can read in /proc, so on
// Linux the kernel's socket diagnostics are asked which user holds the peer's
// socket, and other users are turned away before a byte is read. Elsewhere,
// and whenever the kernel does not answer, the answer is `unknown`.
class PeerOwnerQuery {
public:
    // Opens the channel to the kernel once, for every connection to come.
    PeerOwnerQuery();

    // One request and one answer, within `answer_limit`; used once per
    // connection, never per request.
    PeerOwner owner_of(int connection);

    // The kernel answers while the request is being sent; this only bounds a
    // kernel that would not.
    static constexpr std::chrono::milliseconds answer_limit{50};

private:
#if PELLAMY_LINUX_CALLS
    core::UniqueFd diagnostics_;  // none where the kernel offers no such channel
    std::uint32_t sequence_ = 0;  // tells this request's answer from one given up on
    uid_t user_;
#endif
};

}  // namespace pellamy::desktop::web
