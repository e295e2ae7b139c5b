/*
 * Turns status records and snapshots into compact JSON and holds the state that the monitor, the
 * tray and the dashboard share. A snapshot is built by StatusSnapshot::probed, turned into a
 * PublishedStatus whose reading and JSON are computed once in its constructor, and published by
 * Shared::replace, which swaps a shared pointer under current_mutex_, so current() hands out the
 * old status or the new one, each whole. A separate stop_mutex_ guards the stop flag: request_stop
 * sets it, wakes condition-variable waiters and, when PELLAMY_LINUX_CALLS is set, makes an eventfd
 * readable for waiters that poll descriptors. The JSON helpers append to a caller's string rather
 * than returning a new one.
 */
#include "desktop/shared.hpp"

#if PELLAMY_LINUX_CALLS
#include <sys/eventfd.h>
#include <unistd.h>
#endif

#include <array>
#include <charconv>
#include <cstdint>

namespace pellamy::desktop {
namespace {

// A JSON string: quotation mark, backslash and control characters escaped,
// everything else copied as the UTF-8 it already is.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr std::string_view hex = "0123456789abcdef";
    out += '"';
    // Start of the run of bytes not yet copied, so plain bytes are appended in runs rather than
    // one by one. Example: for a"b, the quote at i = 1 appends "a" and then \", sets plain_from to
    // 2, and the final append copies "b".
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Bytes of 0x80 and above pass through, so multi-byte UTF-8 sequences are copied
        // unchanged.
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            continue;
        }
        out.append(text, plain_from, i - plain_from);
        plain_from = i + 1;
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
        }
    }
    // Copies the tail after the last escape; when the last byte was escaped, plain_from equals the
    // size and nothing is appended.
    out.append(text, plain_from);
    out += '"';
}

void append_json_uint(std::string& out, std::uint64_t value) {
    // The largest uint64, 18446744073709551615, has 20 digits, so to_chars always fits and its
    // error result needs no check.
    std::array<char, 20> digits{};
    const auto end = std::to_chars(digits.begin(), digits.end(), value).ptr;
    out.append(digits.data(), end);
}

void append_json_bool(std::string& out, bool value) {
    out += value ? "true" : "false";
}

void write_providers(const std::vector<Provider>& providers, std::string& out) {
    out += '[';
    for (std::size_t i = 0; i < providers.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        // provider_text yields only lowercase letters and underscores, so the name is written
        // without escaping.
        out += '"';
        out += provider_text(providers[i]);
        out += '"';
    }
    out += ']';
}

void write_details(const DesktopDetails& details, std::string& out) {
    // Each member text carries its own leading brace or comma, so the first call opens the object
    // and the later ones separate members.
    const auto counter = [&out](std::string_view member, std::uint64_t value) {
        out += member;
        append_json_uint(out, value);
    };
    counter("{\"vaults\":", details.vaults);
    counter(",\"proxies\":", details.proxies);
    counter(",\"remote_sessions\":", details.remote_sessions);
    out += ",\"providers\":";
    write_providers(details.providers, out);
    out += ",\"syncing\":";
    write_providers(details.syncing, out);
    counter(",\"outbox_pending\":", details.outbox_pending);
    counter(",\"inbox_pending\":", details.inbox_pending);
    counter(",\"applied\":", details.applied);
    counter(",\"rejected\":", details.rejected);
    counter(",\"dirty_vaults\":", details.dirty_vaults);
    out += '}';
}

}  // namespace

std::uint64_t unix_seconds(std::chrono::system_clock::time_point time) {
    // floor rounds toward negative infinity, so 1.9 s gives 1 and -0.5 s gives -1, which the next
    // line clamps to 0.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

StatusSnapshot StatusSnapshot::probed(std::optional<DesktopStatus> service,
                                      std::uint64_t checked_at) {
    StatusSnapshot snapshot;
    // Deriving connected from the record keeps the rule that service is present exactly when
    // connected is true.
    snapshot.connected = service.has_value();
    snapshot.checked_at = checked_at;
    snapshot.service = std::move(service);
    return snapshot;
}

void write_json(const DesktopStatus& status, std::string& out) {
    out += "{\"version\":";
    append_json_string(out, status.version);
    out += ",\"initialized\":";
    append_json_bool(out, status.initialized);
    out += ",\"unlocked\":";
    append_json_bool(out, status.unlocked);
    out += ",\"details\":";
    if (status.details) {
        write_details(*status.details, out);
    } else {
        out += "null";
    }
    out += '}';
}

void write_json(const StatusSnapshot& snapshot, std::string& out) {
    out += "{\"connected\":";
    append_json_bool(out, snapshot.connected);
    out += ",\"checked_at\":";
    append_json_uint(out, snapshot.checked_at);
    out += ",\"app_version\":";
    append_json_string(out, snapshot.app_version);
    out += ",\"platform\":";
    append_json_string(out, snapshot.platform);
    out += ",\"service\":";
    if (snapshot.service) {
        write_json(*snapshot.service, out);
    } else {
        out += "null";
    }
    out += '}';
}

// The order of the checks matters: not connected wins even when a record is present, and a
// connected snapshot without a record counts as setup required.
StatusState status_state(bool connected, const std::optional<DesktopStatus>& service) {
    if (!connected) {
        return StatusState::Offline;
    }
    if (!service || !service->initialized) {
        return StatusState::SetupRequired;
    }
    return service->unlocked ? StatusState::Unlocked : StatusState::Locked;
}

std::string_view state_text(StatusState state) {
    switch (state) {
        case StatusState::Offline:
            return "Daemon offline";
        case StatusState::SetupRequired:
            return "Setup required";
        case StatusState::Locked:
            return "Vault locked";
        case StatusState::Unlocked:
            return "Vault unlocked";
    }
    // Reached only for a value outside the four enumerators; it returns an empty view.
    return {};
}

// Members are initialised in declaration order, so status_state reads the already-initialised
// `snapshot` member and not the moved-from parameter.
PublishedStatus::PublishedStatus(StatusSnapshot from)
    : snapshot(std::move(from)), state(status_state(snapshot.connected, snapshot.service)) {
    // Reserves room up front; longer JSON simply grows the string.
    json.reserve(128);
    write_json(snapshot, json);
}

std::shared_ptr<Shared> Shared::create() {
    // Key's constructor is explicit and Key is private, so only Shared's own members can name it,
    // which forces callers through create while make_shared can still reach the public
    // constructor.
    return std::make_shared<Shared>(
        Key{},
        StatusSnapshot::probed(std::nullopt, unix_seconds(std::chrono::system_clock::now())));
}

Shared::Shared(Key, StatusSnapshot initial)
    : current_(std::make_shared<const PublishedStatus>(std::move(initial))) {
#if PELLAMY_LINUX_CALLS
    // Without it (no descriptor left), waiters fall back to checking the flag in steps.
    stop_event_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
#endif
}

std::shared_ptr<const PublishedStatus> Shared::current() const {
    const std::lock_guard lock{current_mutex_};
    // The copied pointer keeps this status alive for the caller after a later replace.
    return current_;
}

void Shared::replace(StatusSnapshot next) {
    // Written before the lock; the old status leaves with `published`, after it.
    auto published = std::make_shared<const PublishedStatus>(std::move(next));
    const std::lock_guard lock{current_mutex_};
    std::swap(current_, published);
}

void Shared::request_stop() {
    {
        // The flag is set under the mutex so that a waiter between its predicate check and its
        // sleep cannot miss the notification.
        const std::lock_guard lock{stop_mutex_};
        stop_requested_ = true;
    }
    // Notifying after the lock is released saves woken waiters from blocking again on the mutex.
    stop_signal_.notify_all();
#if PELLAMY_LINUX_CALLS
    // Never read back: the request is final, and the descriptor stays readable.
    if (stop_event_) {
        // An eventfd write must be an 8-byte value; each request adds 1 to the counter, which
        // stays nonzero, and the (void)! drops the result.
        const std::uint64_t one = 1;
        (void)!::write(stop_event_.get(), &one, sizeof one);
    }
#endif
}

bool Shared::stop_requested() const {
    const std::lock_guard lock{stop_mutex_};
    return stop_requested_;
}

bool Shared::wait_for_stop(std::chrono::steady_clock::duration limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock{stop_mutex_};
    // The deadline is fixed once, so spurious wakeups do not extend the wait; the predicate's
    // value is returned, so a stop requested just as the deadline passes still gives true, and a
    // zero or negative limit only checks the flag.
    return stop_signal_.wait_until(lock, deadline, [this] { return stop_requested_; });
}

}  // namespace pellamy::desktop
