/*
 * Tests the launcher's own in-window keys in two steps: first the pure lookup from key and
 * modifiers to a Command, then the monitor at work on events sent to a real widget. Between
 * install() and remove(), a key with a Command is reported through commandPressed and kept from
 * the widget; other keys reach the widget as usual.
 */
#include "app/LocalKeyMonitor.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using vazu::LocalKeyMonitor;
using Command = vazu::LocalKeyMonitor::Command;

namespace {

TEST(LocalKeyMonitorTest, CtrlKeyTable)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<Command> command;
    };
    // Modifiers must be exactly Ctrl, so Ctrl+Shift+W gives no command. The keypad flag is the
    // exception: Ctrl with the keypad slash still means Help.
    const Case cases[] = {
        {Qt::Key_W, Qt::ControlModifier, Command::HideWindow},
        {Qt::Key_N, Qt::ControlModifier, Command::NewWindow},
        {Qt::Key_Comma, Qt::ControlModifier, Command::Settings},
        {Qt::Key_H, Qt::ControlModifier, Command::History},
        {Qt::Key_R, Qt::ControlModifier, Command::ReRun},
        {Qt::Key_Slash, Qt::ControlModifier, Command::Help},
        {Qt::Key_Slash, Qt::ControlModifier | Qt::KeypadModifier, Command::Help},
        {Qt::Key_U, Qt::ControlModifier, Command::CheckForUpdates},
        {Qt::Key_Q, Qt::ControlModifier, Command::Quit},
        // Keys that pass through to the window.
        {Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, std::nullopt},
        {Qt::Key_N, Qt::ControlModifier | Qt::AltModifier, std::nullopt},
        {Qt::Key_R, Qt::ControlModifier | Qt::MetaModifier, std::nullopt},
        {Qt::Key_W, Qt::NoModifier, std::nullopt},
        {Qt::Key_W, Qt::AltModifier, std::nullopt},
        {Qt::Key_A, Qt::ControlModifier, std::nullopt},
        {Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LocalKeyMonitor::commandFor(c.key, c.modifiers), c.command)
            << QKeySequence(c.modifiers | Qt::Key(c.key)).toString().toStdString();
}

TEST(LocalKeyMonitorTest, ConsumesMatchedKeysInAnyWidgetAndPassesTheRest)
{
    // The monitor is never told about this widget, so it has to catch keys without knowing their
    // target.
    QLineEdit edit;
    edit.show();
    LocalKeyMonitor monitor;
    std::vector<Command> seen;
    QObject::connect(&monitor, &LocalKeyMonitor::commandPressed, [&](Command command) { seen.push_back(command); });
    monitor.install();

    QTest::keyClick(&edit, Qt::Key_H, Qt::ControlModifier);
    QTest::keyClick(&edit, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    // A plain w must still be typed. The text being exactly "w" also shows that the two chords
    // before it inserted nothing.
    QTest::keyClicks(&edit, "w");
    EXPECT_EQ(seen, std::vector<Command>{Command::History});
    EXPECT_EQ(edit.text(), "w");

    monitor.remove();
    QTest::keyClick(&edit, Qt::Key_H, Qt::ControlModifier);
    // Still the one command from before: after remove() the same chord is no longer reported.
    EXPECT_EQ(seen.size(), 1u);
}

} // namespace
