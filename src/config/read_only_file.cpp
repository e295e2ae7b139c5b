#include "config/read_only_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pellamy::config {

// Opening a FIFO for reading would wait for a writer, and a FIFO or a device
// may never end; only regular files, and directories (whose read then fails),
// count as opened.
ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)), open_error_(fd_ ? 0 : errno) {
    struct stat facts {};
    if (fd_ &&
        (::fstat(fd_.get(), &facts) != 0 || !(S_ISREG(facts.st_mode) || S_ISDIR(facts.st_mode)))) {
        fd_.reset();
        open_error_ = EINVAL;
    }
}

std::optional<std::string> ReadOnlyFile::read(std::size_t limit) const {
    std::string bytes(limit, '\0');
    std::size_t filled = 0;
    while (filled < limit) {
        const ssize_t count = ::read(fd_.get(), bytes.data() + filled, limit - filled);
        if (count == 0) {
            break;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace pellamy::config
