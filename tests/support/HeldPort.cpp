/*
 * Obtains a TCP port by binding a socket to port 0 and asking the kernel which number it chose.
 * The constructor tries a dual-stack IPv6 socket first and an IPv4 one only if that fails. It then
 * leaves either a port number or an error text, and the destructor closes the socket if there is
 * one.
 */
#include "support/HeldPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vazu::test {

namespace {

// A socket bound to port 0 of every address of `family`; -1 on failure.
int bindAnyPort(int family, bool reusable)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    const int off = 0;
    if (reusable && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        ::close(fd);
        return -1;
    }
    // Stays -1 when clearing IPV6_V6ONLY fails, so that case takes the same cleanup path as a
    // failed bind.
    int bound = -1;
    if (family == AF_INET6) {
        // Both families at once, so that an IPv4 listener meets the hold too.
        if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0) {
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_any;
            bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        }
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    }
    if (bound != 0) {
        // close() may change errno, and the constructor builds its error text from it.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

} // namespace

HeldPort::HeldPort(Sharing sharing)
{
    const bool reusable = sharing == ForAListener;
    socket_ = bindAnyPort(AF_INET6, reusable);
    if (socket_ < 0)
        socket_ = bindAnyPort(AF_INET, reusable);
    if (socket_ < 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    // The port sits at a family-specific place in network byte order, and the family depends on
    // which attempt succeeded.
    port_ = ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6 &>(address).sin6_port
                                                : reinterpret_cast<const sockaddr_in &>(address).sin_port);
}

HeldPort::~HeldPort()
{
    if (socket_ >= 0)
        ::close(socket_);
}

} // namespace vazu::test
