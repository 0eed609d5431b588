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

} // namespace
