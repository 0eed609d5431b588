#pragma once

// BonjourEndpoint: where a discovered service can be reached. A browser
// reports service endpoints (instance name, type and domain), which
// BonjourBrowser::resolve turns into a host and port; a host-and-port
// endpoint is already resolved.

#include <QString>
#include <QtGlobal>

namespace velmorane {

struct BonjourEndpoint {
    enum class Kind { service, hostPort };

    Kind kind = Kind::service;
    // service
    QString name;
    QString type;
    QString domain;
    // hostPort
    QString host;
    qint64 port = 0;

    static BonjourEndpoint service(QString name, QString type, QString domain)
    {
        return {Kind::service, std::move(name), std::move(type), std::move(domain), {}, 0};
    }
    static BonjourEndpoint hostPort(QString host, qint64 port)
    {
        return {Kind::hostPort, {}, {}, {}, std::move(host), port};
    }

    bool operator==(const BonjourEndpoint &other) const = default;
};

} // namespace velmorane
