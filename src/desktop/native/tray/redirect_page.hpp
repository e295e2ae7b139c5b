#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pellamy::desktop::native::tray {

// A small page that sends the browser on to the dashboard, kept in the user's
// private runtime folder: the launcher is handed the page's file:// URL, so
// the token never stands on a command line, which other users can read in
// /proc while the launcher or the browser it starts runs. Removed when this goes.
class RedirectPage {
public:
    // In XDG_RUNTIME_DIR when that is a folder of ours that only we may enter
    // (mode 0700); none elsewhere, or when the page cannot be written there.
    static std::optional<RedirectPage> create(const std::string& dashboard_url);

    RedirectPage(RedirectPage&& other) noexcept;
    RedirectPage& operator=(RedirectPage&&) = delete;
    ~RedirectPage();

    // The file:// URL of the page.
    const std::string& url() const { return url_; }

private:
    RedirectPage(std::filesystem::path path, std::string url)
        : path_(std::move(path)), url_(std::move(url)) {}

    std::filesystem::path path_;  // empty once moved from
    std::string url_;
};

}  // namespace pellamy::desktop::native::tray
