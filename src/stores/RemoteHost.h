#pragma once

// RemoteHost: a remote host this machine has paired with, as saved in
// "remote_hosts.yml" (keys "name", "host", "port", in this order).
//
// id() is the remote host identifier: the host text exactly as saved, "#"
// and the port in decimal, e.g. "192.168.1.20#52731". It names the host's
// token in the Keychain, its cached connections and the selected host of a
// launcher window. Two hosts are equal when all three fields are.

#include <QString>

namespace vazu {

struct RemoteHost {
    QString name;
    QString host;
    qint64 port = 0;

    QString id() const { return host + QLatin1Char('#') + QString::number(port); }

    friend bool operator==(const RemoteHost &, const RemoteHost &) = default;
};

} // namespace vazu
