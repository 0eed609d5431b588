#pragma once

#include <QString>
#include <QVariant>

#include <functional>

namespace vazu {

// Discovery of other launchers on the local network, as the status menu
// needs it. The callbacks may come on any thread; the receiver moves to its
// own. An endpoint is opaque here: it is handed back to resolve().
class HostBrowser {
public:
    virtual ~HostBrowser() = default;

    std::function<void(const QString &name, const QVariant &endpoint)> onFound;
    std::function<void(const QString &name, const QVariant &endpoint)> onLost;

    virtual void start() = 0;
    virtual void stop() = 0;

    // Resolves an endpoint to a host text within the time-out; done gets the
    // host text, or an empty text and the error's description. done may be
    // called on any thread.
    virtual void resolve(const QVariant &endpoint, double timeoutSeconds,
                         std::function<void(const QString &host, const QString &error)> done) = 0;
};

} // namespace vazu
