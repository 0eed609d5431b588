#include "window/SudoPasswordDialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using vazu::SudoPasswordDialog;

namespace {

TEST(SudoPasswordDialogTest, ConfirmsOnlyANonEmptyPassword)
{
    QWidget window;
    window.show();
    SudoPasswordDialog dialog(&window);
    int confirms = 0;
    int cancels = 0;
    dialog.onConfirm = [&] { ++confirms; };
    dialog.onCancel = [&] { ++cancels; };
    dialog.present();
    ASSERT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.passwordField()->echoMode(), QLineEdit::Password);

    // Empty: Return and the (disabled) button do nothing; the sheet stays.
    QTest::keyClick(dialog.passwordField(), Qt::Key_Return);
    EXPECT_FALSE(dialog.executeButton()->isEnabled());
    EXPECT_EQ(confirms, 0);
    EXPECT_TRUE(dialog.isVisible());

    // A single space is a password.
    QTest::keyClicks(dialog.passwordField(), " ");
    EXPECT_TRUE(dialog.executeButton()->isEnabled());
    QTest::keyClick(dialog.passwordField(), Qt::Key_Return);
    EXPECT_EQ(confirms, 1);
    EXPECT_EQ(dialog.password(), " ");
    EXPECT_FALSE(dialog.isVisible());

    // Every presentation starts empty; Ctrl+Escape cancels.
    dialog.present();
    EXPECT_TRUE(dialog.password().isEmpty());
    QTest::keyClick(dialog.passwordField(), Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(confirms, 1);
}

// The sheet hangs from the top of the launcher's content, centred across
// it, in a lite bar and a classic window alike (both lower than the sheet):
// nothing of it stands out above the window.
TEST(SudoPasswordDialogTest, HangsFromTheTopOfTheWindowsContent)
{
    for (const QSize size : {QSize(600, 56), QSize(600, 140), QSize(700, 400)}) {
        SCOPED_TRACE(size.height());
        QWidget window;
        window.setGeometry(QRect(QPoint(50, 100), size));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        SudoPasswordDialog dialog(&window);
        dialog.present();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.frameGeometry().top(), window.geometry().top());
        EXPECT_NEAR(dialog.frameGeometry().center().x(), window.geometry().center().x(), 1);
        dialog.reject();
    }
}

} // namespace
