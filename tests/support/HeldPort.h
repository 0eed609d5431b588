#pragma once

// A TCP port this process holds while the object lives: a socket bound to
// it on every address (IPv6 and IPv4 at once, or IPv4 alone on a machine
// without IPv6), never listening. Connections to it are refused, and the
// kernel gives it to no bind(0) and no outgoing connection, so a test can
// name a port that stays what it expects:
//
//     HeldPort closed;                          // refuses; nobody else may bind it
//     HeldPort hosts(HeldPort::ForAListener);   // free for a listener of the test's
//     environment.insert("VAZU_REMOTE_PORTS", QString::number(hosts.port()) + ...);
//
// ForAListener lets one listener that binds with SO_REUSEADDR (as
// QTcpServer does) take the port beside the hold, as often as it restarts;
// between its runs the port stays held. port() is 0 when no socket could be
// bound (the reason is in errno's text, error()).

#include <QString>
#include <QtGlobal>

namespace vazu::test {

class HeldPort {
public:
    enum Sharing { Alone, ForAListener };

    explicit HeldPort(Sharing sharing = Alone);
    ~HeldPort();
    HeldPort(const HeldPort &) = delete;
    HeldPort &operator=(const HeldPort &) = delete;

    quint16 port() const { return port_; }
    const QString &error() const { return error_; }

private:
    int socket_ = -1;
    quint16 port_ = 0;
    QString error_;
};

} // namespace vazu::test
