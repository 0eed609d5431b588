#pragma once

#include <QObject>
#include <QString>

namespace vazu {

class SessionWindow;

// The two questions and notices about other hosts, each a message box with
// the application's name as its title (see makeAlert):
//
// - confirmDiscoveredHost: a host found on the network. The headline
//   "settings.remote.discovered.title" over "settings.remote.discovered.message"
//   with the host, buttons "settings.remote.discovered.action" and
//   "button.cancel"; modal. True when the user chose to add the host.
// - showPairingCode: the code a pairing client must type. The headline
//   "notification.pairing.title" over "settings.remote.pairingCodeIs" with
//   the code, one button "button.ok". A sheet on the launcher window when it
//   is visible (the window's input takes the keyboard back once it closes),
//   else modal.
//
// Main thread only.
class RemoteHostPrompts : public QObject {
    Q_OBJECT
public:
    explicit RemoteHostPrompts(QObject *parent = nullptr);

    bool confirmDiscoveredHost(const QString &host);
    // `session`: the active launcher window, or null.
    void showPairingCode(const QString &code, SessionWindow *session);
};

} // namespace vazu
