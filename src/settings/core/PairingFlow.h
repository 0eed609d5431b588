#pragma once

// PairingFlow: the steps of pairing with a host, without widgets. The
// pairing sheet hands it what the user typed and shows its state.
//
//     core::PairingFlow flow(services);
//     connect(&flow, &core::PairingFlow::changed, sheet, &Sheet::refresh);
//     connect(&flow, &core::PairingFlow::succeeded, pane, &Pane::reload);
//     flow.requestPairing(hostText, portText);   // "/pair/hello": the host shows a code
//     flow.pair(code, name);                     // "/pair/verify": token and host saved
//     flow.cancel();                             // a request still running saves nothing
//
// Steps: inputHost until a hello succeeds, then inputCode; a failed verify
// stays on inputCode with the same challenge, so a corrected code can be
// sent at once. The exchange always goes to the host's pairing port; the
// port typed by the user is the host's command port, which the saved host
// records. On success the token is in the Keychain under the host's
// identifier (host "#" port) and the host in the remote host store.
//
// A host whose hello does not offer the protected pairing (a first-version
// host, or a relay that removed the offer) pairs the older way, which anyone
// on the network can watch: needsConsent() is then true and pair() does
// nothing until setConsent(true); the default is not to.
//
// cancel() drops a hello in flight. A verify already sent still saves the
// token and the host when it succeeds (the host has recorded this machine
// by then), also once the flow is gone; succeeded() and changed() are not
// emitted after a cancel.
//
// Main thread only; the services outlive the flow.

#include "settings/core/RemoteHostsEditor.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace vazu::remote {
class RemotePairingClient;
}

namespace vazu::settings::core {

class PairingFlow : public QObject {
    Q_OBJECT
public:
    enum class Step { inputHost, inputCode };

    explicit PairingFlow(RemoteServices services, QObject *parent = nullptr);
    ~PairingFlow() override;

    // The host part of what was typed, and its port, when both are valid;
    // else the localised reason.
    struct Target {
        QString host;
        quint16 port = 0;
    };
    static std::variant<Target, QString> validate(const QString &hostText, const QString &portText);
    // A decimal number with an optional sign, in 1 to 65535.
    static std::optional<quint16> parsePort(const QString &portText);

    Step step() const { return step_; }
    bool isProcessing() const { return processing_; }
    // The red line, or empty.
    const QString &errorMessage() const { return error_; }
    // The host as the hello was sent to it (brackets and port removed).
    const QString &normalizedHost() const { return normalizedHost_; }

    // Step inputHost: checks the fields and asks the host for a code.
    void requestPairing(const QString &hostText, const QString &portText);
    // After the hello: the host offered no protected pairing.
    bool needsConsent() const { return needsConsent_; }
    bool consented() const { return consented_; }
    void setConsent(bool consented);
    // Whether pair() would send: not busy, a code typed, consent if needed.
    bool canPair(const QString &code) const;

    // Step inputCode: proves the code (exactly as typed) and, when the host
    // accepts it, saves the token and the host under `name` (the host when
    // `name` is blank; kept untrimmed otherwise).
    void pair(const QString &code, const QString &name);
    // Forgets the request in flight; nothing it answers is saved.
    void cancel();

signals:
    void changed();
    void succeeded();

private:
    void fail(const QString &message);
    QString deviceName() const;

    RemoteServices services_;
    Step step_ = Step::inputHost;
    bool processing_ = false;
    QString error_;
    QString normalizedHost_;
    quint16 port_ = 0;
    bool needsConsent_ = false;
    bool consented_ = false;
    std::shared_ptr<remote::RemotePairingClient> client_;
    // Cancelled clients, kept until the flow ends so that their hellos
    // finish instead of being cut off mid-way (a verify keeps its own).
    std::vector<std::shared_ptr<remote::RemotePairingClient>> cancelled_;
};

} // namespace vazu::settings::core
