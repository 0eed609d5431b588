#pragma once

// AddRemoteHostSheet: the window-modal sheet in which this machine pairs
// with a host. Step one takes a name (optional), the host and the host's
// command port (52731 unless changed) and asks the host for a code; step two
// takes the code the host shows. The steps themselves are core::PairingFlow.
//
//     auto *sheet = new AddRemoteHostSheet(services, pane);
//     connect(sheet, &AddRemoteHostSheet::paired, pane, &RemoteHostsPane::reload);
//     sheet->open();
//
// A failed request is said as a person would (no answer within 10 s, wrong
// code, too many tries and how long to wait: core::pairingErrorText); the
// error's own text goes to the log. The sheet keeps its width of 340 and
// takes the height its texts need at that width, growing with an error.
//
// paired() comes after the token and the host were saved; Cancel closes the
// sheet; a verify already sent still saves the token and the host. A host
// that offers no protected pairing is paired only when the user ticks the
// consent box under the warning.
// While it is shown, a "PreFillRemoteHost" notification puts the host it
// carries into the host field. Main thread only.

#include "settings/core/PairingFlow.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vazu::settings {

class AddRemoteHostSheet : public QDialog {
    Q_OBJECT
public:
    explicit AddRemoteHostSheet(core::RemoteServices services, QWidget *parent = nullptr);

    core::PairingFlow &flow() { return flow_; }
    const core::PairingFlow &flow() const { return flow_; }
    QLineEdit *nameField() const { return name_; }
    QLineEdit *hostField() const { return host_; }
    QLineEdit *portField() const { return port_; }
    QLineEdit *codeField() const { return code_; }
    QLabel *errorLabel() const { return error_; }
    QPushButton *actionButton() const { return action_; }
    QPushButton *cancelButton() const { return cancel_; }
    // Shown only for a host that offers no protected pairing.
    QCheckBox *unprotectedConsent() const { return unprotected_; }

    void requestPairing();
    void pair();

    // Cancel, Escape and closing the window: the request in flight is dropped.
    void reject() override;

signals:
    void paired();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void fitHeight();

    core::PairingFlow flow_;
    QLabel *title_ = nullptr;
    QWidget *hostStep_ = nullptr;
    QWidget *codeStep_ = nullptr;
    QLineEdit *name_ = nullptr;
    QLineEdit *host_ = nullptr;
    QLineEdit *port_ = nullptr;
    QLineEdit *code_ = nullptr;
    QLabel *error_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QPushButton *action_ = nullptr;
    QLabel *unprotectedNote_ = nullptr;
    QCheckBox *unprotected_ = nullptr;
};

} // namespace vazu::settings
