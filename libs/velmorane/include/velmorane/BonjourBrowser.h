#pragma once

// BonjourBrowser: watches for DNS-SD services of one type in the default
// domain through the Avahi daemon, and resolves a discovered service.
//
//     velmorane::BonjourBrowser browser("_zendarlowe._tcp");
//     browser.setOnFound([](const BonjourBrowser::Service &s) { ... });
//     browser.setOnLost([](const BonjourBrowser::Service &s) { ... });
//     browser.start();
//     BonjourBrowser::resolve(service.endpoint, 5.0, [](auto result) { ... result->host ... });
//
// Avahi reports a service once per interface and address family; the
// browser reports it once: onFound when it first appears anywhere, onLost
// when it has gone everywhere.
//
// resolve() gives the service's address (IPv4 preferred; an IPv6 address
// comes without its zone) and port. It fails with the POSIX errors (domain
// "POSIX", Linux numbers) EINVAL (not a service endpoint), ETIMEDOUT (no
// answer within `timeout` seconds), EADDRNOTAVAIL (an answer without an
// address) or ECANCELED (the daemon went away), or with an error of the
// domain "Velmorane.Avahi".
//
// The browser's callbacks run on its own thread ("com.velmorane.bonjour.browser");
// resolve's completion on a thread of its own. Starting again replaces the
// running browse. Releasing the browser stops it.

#include "velmorane/BonjourEndpoint.h"
#include "velmorane/Result.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>

struct AvahiClient;
struct AvahiServiceBrowser;

namespace velmorane {

struct BrowserCallbacks;

namespace detail {
class AvahiQtPoll;
class EventThread;
} // namespace detail

class BonjourBrowser {
public:
    struct Service {
        QString name;
        BonjourEndpoint endpoint;
        bool operator==(const Service &other) const = default;
    };

    struct Resolved {
        QString host;
        qint64 port = 0;
    };

    explicit BonjourBrowser(QString serviceType);
    ~BonjourBrowser();
    BonjourBrowser(const BonjourBrowser &) = delete;
    BonjourBrowser &operator=(const BonjourBrowser &) = delete;

    const QString &serviceType() const { return serviceType_; }

    void setOnFound(std::function<void(const Service &)> callback);
    void setOnLost(std::function<void(const Service &)> callback);
    void setOnError(std::function<void(const Error &)> callback);

    void start();
    void stop();

    static void resolve(const BonjourEndpoint &endpoint, double timeout, std::function<void(Result<Resolved>)> done);

private:
    friend struct BrowserCallbacks;

    using Key = std::tuple<QString, QString, QString>; // name, type, domain

    void browsed(int interface, int protocol, int event, const char *name, const char *type, const char *domain);
    void fail(const Error &error);
    void tearDown();

    const QString serviceType_;

    mutable std::mutex lock_;
    std::function<void(const Service &)> onFound_;
    std::function<void(const Service &)> onLost_;
    std::function<void(const Error &)> onError_;

    // Owned by the thread.
    std::unique_ptr<detail::AvahiQtPoll> poll_;
    AvahiClient *client_ = nullptr;
    AvahiServiceBrowser *browser_ = nullptr;
    std::map<Key, std::set<std::pair<int, int>>> seen_; // where each service is reported
    std::unique_ptr<detail::EventThread> thread_;
};

} // namespace velmorane
