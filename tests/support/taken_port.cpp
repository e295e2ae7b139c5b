/*
 * Binds a TCP socket to the loopback address with port zero, so the kernel picks a free port. It
 * then listens so the port counts as in use, and reads the chosen port back with getsockname. Any
 * failure throws.
 */
#include "support/taken_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <stdexcept>

#include "core/descriptors.hpp"

namespace pellamy::testing {

TakenPort::TakenPort() : socket_(core::open_stream_socket(AF_INET).value_or(core::UniqueFd{})) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    if (!socket_ || ::bind(socket_.get(), generic, length) != 0 ||
        ::listen(socket_.get(), 1) != 0 || ::getsockname(socket_.get(), generic, &length) != 0) {
        throw std::runtime_error{"could not take a port"};
    }
    port_ = ntohs(address.sin_port);
}

}  // namespace pellamy::testing
