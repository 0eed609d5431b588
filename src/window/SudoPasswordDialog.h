#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vazu {

// The sheet that asks for the administrator password of a sudo run. It only
// collects a non-empty password: Return or the execute button confirm when
// the field holds at least one character; the cancel button (Ctrl+Escape)
// and Escape cancel. The field is masked and has the keyboard as soon as the
// sheet shows. clearPassword() wipes the typed text; the presenter calls it
// on confirm and on cancel, so no password stays behind.
class SudoPasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit SudoPasswordDialog(QWidget *parent = nullptr);

    std::function<void()> onConfirm;
    std::function<void()> onCancel;

    QString password() const;
    void clearPassword();

    // Shows the sheet over its parent window with an empty password: its top
    // at the top of the window's content, centred across it.
    void present();

    QLineEdit *passwordField() const { return field_; }
    QPushButton *executeButton() const { return execute_; }
    QPushButton *cancelButton() const { return cancel_; }

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void confirmIfFilled();

    QLabel *icon_ = nullptr; // its picture is looked up on the first present()
    QLineEdit *field_ = nullptr;
    QPushButton *execute_ = nullptr;
    QPushButton *cancel_ = nullptr;
};

} // namespace vazu
