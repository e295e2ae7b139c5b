#include "desktop/native/toolkit/xembed/tray_manager.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "core/descriptors.hpp"

namespace pellamy::desktop::native::toolkit::xembed {
namespace {

using Clock = TrayManagerWatch::Clock;
using Bytes = std::vector<std::uint8_t>;

// Replies, errors and events all come as 32-byte packets; a reply may add more.
constexpr std::size_t packet_size = 32;
constexpr std::uint8_t error_packet = 0;
constexpr std::uint8_t reply_packet = 1;
constexpr std::uint8_t client_message = 33;
// Events sent by another client carry this flag in their code.
constexpr std::uint8_t sent_flag = 0x80;

constexpr std::uint8_t intern_atom = 16;
constexpr std::uint8_t change_window_attributes = 2;
constexpr std::uint8_t get_selection_owner = 23;
constexpr std::uint32_t event_mask_attribute = 1U << 11;
constexpr std::uint32_t structure_notify = 1U << 17;

// An authority file bigger than this is not one a desktop wrote.
constexpr std::size_t authority_limit = 1 << 20;
constexpr std::uint16_t family_local = 256;
constexpr std::uint16_t family_wild = 65535;
constexpr std::string_view cookie_name = "MIT-MAGIC-COOKIE-1";

// We speak little-endian, whatever this machine is, and say so at the start.
void put16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void put32(Bytes& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}
void put_padded(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
    out.resize(out.size() + (4 - text.size() % 4) % 4);
}
std::uint16_t get16(std::span<const std::uint8_t> in, std::size_t at) {
    return static_cast<std::uint16_t>(in[at] | in[at + 1] << 8);
}
std::uint32_t get32(std::span<const std::uint8_t> in, std::size_t at) {
    return get16(in, at) | static_cast<std::uint32_t>(get16(in, at + 2)) << 16;
}
std::size_t padded(std::size_t length) {
    return (length + 3) / 4 * 4;
}

// The cookie the display expects of us, from the user's authority file; none
// when it holds no entry for this display, which a display may well accept.
struct Cookie {
    std::string name;
    std::string data;
};

// The environment names the file, so it may be anything: a FIFO would hold
// the opening thread until a writer comes, a device would never end.
std::optional<std::string> read_authority(const std::string& path) {
    const core::ReadOnlyFile file{path};
    auto content = file.open_error() == 0 ? file.read(authority_limit + 1) : std::nullopt;
    if (!content || content->size() > authority_limit) {
        return std::nullopt;
    }
    return content;
}

std::optional<std::string> authority_path() {
    if (const char* path = std::getenv("XAUTHORITY"); path != nullptr && *path != '\0') {
        return path;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::string{home} + "/.Xauthority";
    }
    return std::nullopt;
}

// Each entry: a family, then address, display number, name and data, each a
// big-endian 16-bit length and its bytes.
std::optional<Cookie> find_cookie(std::string_view file, unsigned number) {
    std::array<char, 256> host{};
    if (::gethostname(host.data(), host.size() - 1) != 0) {
        host[0] = '\0';
    }
    const std::string display = std::to_string(number);
    std::size_t at = 0;
    const auto field = [&](std::string_view& out) {
        if (file.size() - at < 2) {
            return false;
        }
        const std::size_t length =
            static_cast<std::uint8_t>(file[at]) << 8 | static_cast<std::uint8_t>(file[at + 1]);
        if (file.size() - at - 2 < length) {
            return false;
        }
        out = file.substr(at + 2, length);
        at += 2 + length;
        return true;
    };
    while (file.size() - at >= 2) {
        const auto family = static_cast<std::uint16_t>(static_cast<std::uint8_t>(file[at]) << 8 |
                                                       static_cast<std::uint8_t>(file[at + 1]));
        at += 2;
        std::string_view address, entry_number, name, data;
        if (!field(address) || !field(entry_number) || !field(name) || !field(data)) {
            return std::nullopt;
        }
        const bool this_host =
            family == family_wild || (family == family_local && address == host.data());
        if (this_host && (entry_number.empty() || entry_number == display) && name == cookie_name) {
            return Cookie{std::string{name}, std::string{data}};
        }
    }
    return std::nullopt;
}

std::optional<Cookie> cookie_for(unsigned number) {
    const auto path = authority_path();
    const auto file = path ? read_authority(*path) : std::nullopt;
    return file ? find_cookie(*file, number) : std::nullopt;
}

// The display's socket: Linux's abstract name first, as the X libraries do,
// then the file in /tmp.
core::UniqueFd connect_local(unsigned number) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    for (const bool abstract : {true, false}) {
        core::UniqueFd fd{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
        if (!fd) {
            return {};
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, path.data(), path.size());
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            return fd;
        }
    }
    return {};
}

// The connection's blocking part, every wait bounded by one deadline.
class Exchange {
public:
    Exchange(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}

    bool send(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent > 0) {
                bytes = bytes.subspan(static_cast<std::size_t>(sent));
            } else if (!may_go_on(sent, POLLOUT)) {
                return false;
            }
        }
        return true;
    }

    bool receive(std::span<std::uint8_t> out) {
        while (!out.empty()) {
            const ssize_t got = ::read(fd_, out.data(), out.size());
            if (got > 0) {
                out = out.subspan(static_cast<std::size_t>(got));
            } else if (got == 0 || !may_go_on(got, POLLIN)) {
                return false;
            }
        }
        return true;
    }

    // The next reply; events met first go to `on_event`.
    template <typename OnEvent>
    std::optional<std::array<std::uint8_t, packet_size>> reply(OnEvent on_event) {
        std::array<std::uint8_t, packet_size> packet{};
        while (receive(packet)) {
            if (packet[0] == error_packet) {
                return std::nullopt;
            }
            if (packet[0] != reply_packet) {
                on_event(std::span<const std::uint8_t>{packet});
                continue;
            }
            // The replies to our requests are whole in 32 bytes.
            return get32(packet, 4) == 0 ? std::optional{packet} : std::nullopt;
        }
        return std::nullopt;
    }

private:
    // After a call that moved nothing: whether to try again, having waited
    // until the socket is ready or the deadline has passed.
    bool may_go_on(ssize_t result, short events) {
        if (result < 0 && errno == EINTR) {
            return true;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
        if (result >= 0 || errno != EAGAIN || left.count() <= 0) {
            return false;
        }
        pollfd wanted{fd_, events, 0};
        return ::poll(&wanted, 1, static_cast<int>(left.count())) >= 0 || errno == EINTR;
    }

    int fd_;
    Clock::time_point deadline_;
};

Bytes setup_request(const std::optional<Cookie>& cookie) {
    Bytes request{'l', 0};
    put16(request, 11);
    put16(request, 0);
    put16(request, static_cast<std::uint16_t>(cookie ? cookie->name.size() : 0));
    put16(request, static_cast<std::uint16_t>(cookie ? cookie->data.size() : 0));
    put16(request, 0);
    if (cookie) {
        put_padded(request, cookie->name);
        put_padded(request, cookie->data);
    }
    return request;
}

// The root window of `screen`, from the display's answer to our setup: fixed
// fields, the vendor's name, the pixmap formats, then the screens, each with
// its depths and their visuals.
std::optional<std::uint32_t> root_window(std::span<const std::uint8_t> setup, unsigned screen) {
    if (setup.size() < 32) {
        return std::nullopt;
    }
    const std::size_t screens = setup[20];
    std::size_t at = 32 + padded(get16(setup, 16)) + std::size_t{setup[21]} * 8;
    for (std::size_t index = 0; index < screens; ++index) {
        if (setup.size() < at + 40) {
            return std::nullopt;
        }
        if (index == screen) {
            return get32(setup, at);
        }
        const std::size_t depths = setup[at + 39];
        at += 40;
        for (std::size_t depth = 0; depth < depths; ++depth) {
            if (setup.size() < at + 8) {
                return std::nullopt;
            }
            at += 8 + std::size_t{get16(setup, at + 2)} * 24;
        }
    }
    return std::nullopt;
}

Bytes intern_atom_request(std::string_view name) {
    Bytes request{intern_atom, 0};
    put16(request, static_cast<std::uint16_t>(2 + padded(name.size()) / 4));
    put16(request, static_cast<std::uint16_t>(name.size()));
    put16(request, 0);
    put_padded(request, name);
    return request;
}

// Asks to hear of the root window's structure, where tray managers announce
// themselves, then who owns the selection now: in that order, so a manager
// that starts in between is not missed.
Bytes watch_requests(std::uint32_t root, std::uint32_t selection) {
    Bytes requests{change_window_attributes, 0};
    put16(requests, 4);
    put32(requests, root);
    put32(requests, event_mask_attribute);
    put32(requests, structure_notify);
    requests.push_back(get_selection_owner);
    requests.push_back(0);
    put16(requests, 2);
    put32(requests, selection);
    return requests;
}

// MANAGER: a client message whose first data word after the time names the selection.
bool announces(std::span<const std::uint8_t> event, std::uint32_t manager,
               std::uint32_t selection) {
    return (event[0] & ~sent_flag) == client_message && event[1] == 32 &&
           get32(event, 8) == manager && get32(event, 16) == selection;
}

}  // namespace

std::optional<DisplayName> DisplayName::parse(std::string_view display) {
    const auto colon = display.rfind(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    if (const auto host = display.substr(0, colon); !host.empty() && host != "unix") {
        return std::nullopt;
    }
    DisplayName name;
    const char* const end = display.data() + display.size();
    const auto number = std::from_chars(display.data() + colon + 1, end, name.number);
    if (number.ec != std::errc{} || number.ptr == display.data() + colon + 1) {
        return std::nullopt;
    }
    if (number.ptr == end) {
        return name;
    }
    const auto screen = std::from_chars(number.ptr + 1, end, name.screen);
    if (*number.ptr != '.' || screen.ec != std::errc{} || screen.ptr != end ||
        number.ptr + 1 == end) {
        return std::nullopt;
    }
    return name;
}

std::optional<TrayManagerWatch> TrayManagerWatch::open(const DisplayName& display,
                                                       Clock::duration limit) {
    core::UniqueFd fd = connect_local(display.number);
    if (!fd) {
        return std::nullopt;
    }
    Exchange exchange{fd.get(), Clock::now() + limit};
    std::array<std::uint8_t, 8> head{};
    if (!exchange.send(setup_request(cookie_for(display.number))) || !exchange.receive(head) ||
        head[0] != 1) {
        return std::nullopt;
    }
    Bytes setup(std::size_t{get16(head, 6)} * 4);
    if (!exchange.receive(setup)) {
        return std::nullopt;
    }
    const auto root = root_window(setup, display.screen);
    Bytes interns = intern_atom_request("_NET_SYSTEM_TRAY_S" + std::to_string(display.screen));
    const Bytes manager_request = intern_atom_request("MANAGER");
    interns.insert(interns.end(), manager_request.begin(), manager_request.end());
    if (!root || !exchange.send(interns)) {
        return std::nullopt;
    }
    const auto ignore = [](std::span<const std::uint8_t>) {};
    const auto selection = exchange.reply(ignore);
    const auto manager = selection ? exchange.reply(ignore) : std::nullopt;
    if (!manager || !exchange.send(watch_requests(*root, get32(*selection, 8)))) {
        return std::nullopt;
    }
    TrayManagerWatch watch{std::move(fd), get32(*selection, 8), get32(*manager, 8)};
    const auto owner = exchange.reply([&watch](std::span<const std::uint8_t> event) {
        watch.managed_ |= announces(event, watch.manager_, watch.selection_);
    });
    if (!owner) {
        return std::nullopt;
    }
    watch.managed_ |= get32(*owner, 8) != 0;
    return watch;
}

void TrayManagerWatch::read_events() {
    std::array<std::uint8_t, 4096> chunk{};
    ssize_t got = 0;
    while ((got = ::read(fd_.get(), chunk.data(), chunk.size())) > 0) {
        pending_.insert(pending_.end(), chunk.begin(), chunk.begin() + got);
        take_packets();
    }
    if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        // The display went away; nothing will manage this screen for us now.
        fd_.reset();
        pending_.clear();
    }
}

void TrayManagerWatch::take_packets() {
    std::size_t at = 0;
    while (pending_.size() - at >= packet_size) {
        const std::span packet{pending_.data() + at, packet_size};
        // We ask for nothing more: a reply now is a display we do not understand.
        if (packet[0] == reply_packet) {
            fd_.reset();
            pending_.clear();
            return;
        }
        managed_ |= announces(packet, manager_, selection_);
        at += packet_size;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace pellamy::desktop::native::toolkit::xembed
