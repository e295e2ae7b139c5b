// Preloaded into the tray by a test to hold start-up in the middle of binding
// the dashboard: bind() creates the file named by PELLAMY_SLOW_BIND and waits,
// at most ten seconds, until the test removes it.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

extern "C" int bind(int fd, const sockaddr* address, socklen_t length) {
    using Bind = int (*)(int, const sockaddr*, socklen_t);
    static const auto next = reinterpret_cast<Bind>(::dlsym(RTLD_NEXT, "bind"));
    if (const char* marker = std::getenv("PELLAMY_SLOW_BIND")) {
        ::close(::open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        struct stat held {};
        for (int step = 0; step < 1000 && ::stat(marker, &held) == 0; ++step) {
            const timespec pause{0, 10'000'000};
            ::nanosleep(&pause, nullptr);
        }
    }
    return next(fd, address, length);
}
