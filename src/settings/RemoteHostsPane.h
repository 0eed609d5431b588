#pragma once

// RemoteHostsPane: the settings pane for both roles of the machine.
//
// As a host: the host mode toggle ("vazu.remote.allowControl", which also
// starts or stops the host server), and while host mode is on the paired
// clients with revoke and two rows that open the access policy's pages
// (allowed capabilities; blocked words). As a client: the saved hosts with
// remove, and the button that opens the pairing sheet. The policy's rows show
// in both roles: this machine's own policy also decides what it may send to
// its hosts ("vazu remote run" is checked against it before anything is
// sent).
//
// A paired client's row shows the start of its identifier beside its name,
// so two clients of one name can be told apart; revoking one asks first.
// The list follows the host server: a client that pairs while the pane is
// open shows up at once.
//
//     auto *pane = new RemoteHostsPane(core::RemoteServices::shared());
//
// Every change goes to its store at once (core::RemoteHostsEditor) and the
// pane then shows what the store holds; the lists are read when the pane is
// built, after each of its own changes and after a pairing. While the main
// page is on screen, a pairing code the host server issues
// ("ShowRemotePairingCode") comes up in an alert. User data (device and host
// names, blocked words) is shown as plain text. Main thread only.

#include "settings/AddRemoteHostSheet.h"
#include "settings/core/RemoteHostsEditor.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace vazu::settings {

class SettingsServices;

class RemoteHostsPane : public QWidget {
    Q_OBJECT
public:
    enum class Route { main, permissions, blockedWords };

    // `dialogs` asks before a client is revoked (null: the desktop's dialogs).
    explicit RemoteHostsPane(core::RemoteServices services, std::shared_ptr<SettingsServices> dialogs = {},
                             QWidget *parent = nullptr);

    core::RemoteHostsEditor &editor() { return editor_; }
    Route route() const { return route_; }
    void setRoute(Route route);

    const QList<RemoteHost> &remoteHosts() const { return remoteHosts_; }
    const QList<PairedClient> &pairedClients() const { return pairedClients_; }

    void setAllowControl(bool on);
    // Asks once, then revokes the client.
    void confirmRemovePairedClient(const PairedClient &client);
    void removePairedClient(const PairedClient &client);
    void removeRemoteHost(const RemoteHost &host);
    // Opens the pairing sheet (one at a time).
    void presentAdd();
    // Re-reads both lists (after a pairing) and closes the sheet.
    void reload();

    AddRemoteHostSheet *sheet() const { return sheet_; }
    QMessageBox *pairingAlert() const { return alert_; }
    // The blocked-words page's field, while that page is shown.
    QLineEdit *newWordField() const { return newWord_; }

private:
    void rereadLists();
    void rebuild();
    void buildMainPage(QVBoxLayout *page);
    void buildPermissionsPage(QVBoxLayout *page);
    void buildBlockedWordsPage(QVBoxLayout *page);
    void onPairingCode(const QVariant &object);
    void addWord();
    void reportSaved(bool saved);

    core::RemoteHostsEditor editor_;
    std::shared_ptr<SettingsServices> dialogs_;
    Route route_ = Route::main;
    QList<RemoteHost> remoteHosts_;
    QList<PairedClient> pairedClients_;
    bool allowControl_ = false;
    bool saveFailed_ = false;
    QVBoxLayout *page_ = nullptr;
    QPointer<AddRemoteHostSheet> sheet_;
    QPointer<QMessageBox> alert_;
    QPointer<QLineEdit> newWord_;
};

} // namespace vazu::settings
