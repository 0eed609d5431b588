#pragma once

// BonjourAdvertiser: publishes one DNS-SD service through the Avahi daemon,
// with the TXT record "version=1" and "name=<serviceName>".
//
//     velmorane::BonjourAdvertiser advertiser("Office", "_zendarlowe._tcp", 52731);
//     advertiser.setOnReady([](qint64 port) { ... });      // the service is up
//     advertiser.setOnError([](const velmorane::Error &e) { ... });
//     advertiser.start();
//
// It only registers the record; the host's own listener serves the port.
// Errors: port 0 gives the POSIX error EINVAL; a daemon that cannot be
// reached, an invalid name or type, or a name conflict give an error of the
// domain "Velmorane.Avahi" with Avahi's error number and text.
//
// Callbacks run on the advertiser's own thread
// ("com.velmorane.bonjour.advertiser"). Starting again replaces the running
// registration. Releasing the advertiser stops it.

#include "velmorane/Error.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <mutex>

struct AvahiClient;
struct AvahiEntryGroup;

namespace velmorane {

struct AdvertiserCallbacks;

namespace detail {
class AvahiQtPoll;
class EventThread;
} // namespace detail

class BonjourAdvertiser {
public:
    BonjourAdvertiser(QString serviceName, QString serviceType, quint16 port);
    ~BonjourAdvertiser();
    BonjourAdvertiser(const BonjourAdvertiser &) = delete;
    BonjourAdvertiser &operator=(const BonjourAdvertiser &) = delete;

    const QString &serviceName() const { return serviceName_; }
    const QString &serviceType() const { return serviceType_; }
    quint16 port() const { return port_; }

    void setOnReady(std::function<void(qint64)> callback);
    void setOnError(std::function<void(const Error &)> callback);

    void start();
    void stop();

private:
    friend struct AdvertiserCallbacks;

    void clientChanged(AvahiClient *client, int state);
    void groupChanged(AvahiEntryGroup *group, int state);
    void publish(AvahiClient *client);
    void fail(const Error &error);
    void tearDown();

    const QString serviceName_;
    const QString serviceType_;
    const quint16 port_;

    mutable std::mutex lock_;
    std::function<void(qint64)> onReady_;
    std::function<void(const Error &)> onError_;

    // Owned by the thread.
    std::unique_ptr<detail::AvahiQtPoll> poll_;
    AvahiClient *client_ = nullptr;
    AvahiEntryGroup *group_ = nullptr;
    std::unique_ptr<detail::EventThread> thread_;
};

} // namespace velmorane
