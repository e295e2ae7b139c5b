#include "desktop/native/tray/redirect_page.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "core/unique_fd.hpp"

namespace pellamy::desktop::native::tray {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> private_runtime_folder() {
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    // An unset or relative value is refused.
    if (folder == nullptr || *folder != '/') {
        return std::nullopt;
    }
    struct stat found {};
    // stat follows a symbolic link, so the checks apply to the folder it names; comparing all of
    // 07777 with 0700 also refuses setuid, setgid and sticky bits.
    if (::stat(folder, &found) != 0 || !S_ISDIR(found.st_mode) || found.st_uid != ::geteuid() ||
        (found.st_mode & 07777) != 0700) {
        return std::nullopt;
    }
    return fs::path{folder};
}

// A path as a file:// URL: bytes other than unreserved ones and '/' escaped.
std::string file_url(const fs::path& path) {
    static constexpr std::string_view hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : path.native()) {
        const auto byte = static_cast<unsigned char>(c);
        // Letters, digits and "-._~/" pass unchanged.
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') ||
                           std::string_view{"-._~/"}.find(c) != std::string_view::npos;
        if (plain) {
            url += c;
        } else {
            url += '%';
            // The high nibble, then the low one, index the hex digits: a space (0x20) becomes %20
            // and the byte 0xC3 becomes %C3.
            url += hex[byte >> 4];
            url += hex[byte & 0x0F];
        }
    }
    return url;
}

// The dashboard URL holds only letters, digits and ":/.#=", nothing that
// HTML would read otherwise.
std::string page(const std::string& dashboard_url) {
    // The zero-delay refresh sends the browser on at once; the link serves a browser that ignores
    // refresh; no-referrer asks the browser to send no Referer from this page.
    return "<!doctype html>\n<meta charset=\"utf-8\">\n<meta name=\"referrer\" "
           "content=\"no-referrer\">\n<meta http-equiv=\"refresh\" content=\"0; url=" +
           dashboard_url + "\">\n<title>Pellamy</title>\n<a href=\"" + dashboard_url +
           "\">Pellamy status dashboard</a>\n";
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes counts as failure, so the loop cannot spin.
        if (written <= 0) {
            return false;
        }
        // After a short write, the loop goes on with the rest.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::optional<RedirectPage> RedirectPage::create(const std::string& dashboard_url) {
    const auto folder = private_runtime_folder();
    if (!folder) {
        return std::nullopt;
    }
    constexpr std::string_view suffix = ".html";
    // mkostemps replaces the six X characters; passing the suffix length keeps ".html" at the end.
    std::string name = (*folder / "pellamy-dashboard-XXXXXX").native() + std::string{suffix};
    // A fresh name, created exclusively, mode 0600, close-on-exec.
    const core::UniqueFd file{::mkostemps(name.data(), suffix.size(), O_CLOEXEC)};
    if (!file) {
        return std::nullopt;
    }
    // On a failed write the partly written file is unlinked, and its descriptor closes when file
    // goes.
    if (!write_all(file.get(), page(dashboard_url))) {
        ::unlink(name.c_str());
        return std::nullopt;
    }
    // name now holds the path that mkostemps generated.
    fs::path path{std::move(name)};
    auto url = file_url(path);
    return RedirectPage{std::move(path), std::move(url)};
}

RedirectPage::RedirectPage(RedirectPage&& other) noexcept
    : path_(std::exchange(other.path_, {})), url_(std::move(other.url_)) {}

RedirectPage::~RedirectPage() {
    if (!path_.empty()) {
        ::unlink(path_.c_str());
    }
}

}  // namespace pellamy::desktop::native::tray
