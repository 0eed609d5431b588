/*
 * Lets a test run the settings widgets with no user present and then look at what they did. A test
 * loads answers into the public fields of the fake services, acts on a widget, and reads back the
 * requests the fake has logged. The defaults recorder and the file snapshot complement each other:
 * one collects change signals for as long as it lives, the other compares bytes on disk taken at
 * two moments. The text helpers walk a widget tree, so a test can spot a label that shows its
 * translation key.
 */
#pragma once

// Helpers of the settings window tests: services that answer at once
// instead of showing dialogs, a recorder of every settings write, and a
// snapshot of the data files.

#include "settings/SettingsServices.h"

#include "platform/SupportFolder.h"
#include "platform/UserDefaults.h"
#include "support/Wait.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPalette>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringList>
#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds PrintTo by argument-dependent lookup, so this has to stay in the global
// namespace, where QString lives; inside vazu::test it would not be found and failures would print
// less readably.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace vazu::test {

class FakeServices : public settings::SettingsServices {
    Q_OBJECT
public:
    QString choosePath(QWidget *, const FileChoice &choice) override
    {
        // Each request is logged before it is answered. Answers are taken from the front: with
        // nextPaths {"/a", "/b"} the calls return "/a", "/b" and from then on an empty string.
        choices << choice;
        return nextPaths.isEmpty() ? QString() : nextPaths.takeFirst();
    }
    bool confirmDestructive(QWidget *, const QString &title, const QString &message, const QString &) override
    {
        // Title and message are joined into one entry, such as "Title|Message"; the last argument
        // is not recorded.
        confirmations << title + QLatin1Char('|') + message;
        return confirmAnswer;
    }
    void openLink(const QUrl &url) override { links << url; }
    // An empty chord stands for "not set", so storing one brings the default back.
    QKeySequence toggleShortcut() const override { return shortcut.isEmpty() ? defaultToggleShortcut() : shortcut; }
    void setToggleShortcut(const QKeySequence &chord) override
    {
        // Refused chords are logged too. With refuseWith set, the refusal signal goes out and the
        // old shortcut stays in force; otherwise the chord is taken over without a signal.
        requested << chord;
        if (!refuseWith.isEmpty()) {
            emit toggleShortcutRefused(refuseWith);
            return;
        }
        shortcut = chord;
    }
    bool canRecordToggleShortcut() const override { return true; }
    QList<QKeySequence> reservedShortcuts() const override { return reserved; }

    QStringList nextPaths;
    QList<FileChoice> choices;
    bool confirmAnswer = true;
    QStringList confirmations;
    QList<QUrl> links;
    QKeySequence shortcut;
    QList<QKeySequence> requested;
    QString refuseWith;
    QList<QKeySequence> reserved{QKeySequence("Ctrl+N"), QKeySequence("Ctrl+,")};
};

// Runs the event loop (deferred deletes too) until `done` or 2 s.
template <typename Done>
bool waitUntil(Done done)
{
    // The second argument picks the two-argument overload, so this is not a recursion.
    return waitUntil(std::function<bool()>(std::move(done)), 2s);
}

// Every write to the user defaults while it lives.
class DefaultsRecorder {
public:
    // The spy connects here, so only changes made after construction are counted.
    DefaultsRecorder() : spy_(&platform::UserDefaults::standard(), &platform::UserDefaults::changed) {}
    QStringList keys() const
    {
        // One entry per signal in order of arrival, so a key changed twice is listed twice.
        QStringList list;
        for (const QList<QVariant> &call : spy_)
            list << call.at(0).toString();
        return list;
    }

private:
    QSignalSpy spy_;
};

// The settings file and every data file, by name.
inline QMap<QString, QByteArray> fileSnapshot()
{
    // A file that cannot be opened gets no entry, so one that appears or vanishes between two
    // snapshots makes the maps differ. Subfolders are not searched.
    QMap<QString, QByteArray> files;
    auto add = [&files](const QString &path) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.insert(path, file.readAll());
    };
    add(platform::UserDefaults::standard().fileName());
    const QDir support(platform::supportFolderPath());
    for (const QString &name : support.entryList(QDir::Files))
        add(support.filePath(name));
    return files;
}

// Every text a window shows: labels, buttons, placeholders, tooltips.
inline QStringList shownTexts(QWidget *root)
{
    // The search covers all descendants, hidden ones included, but not the root itself.
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>())
        texts << label->text() << label->toolTip();
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        texts << button->text() << button->toolTip();
    for (QLineEdit *edit : root->findChildren<QLineEdit *>())
        texts << edit->placeholderText();
    texts.removeAll(QString());
    return texts;
}

// A text that is a localisation key with no entry ("settings.paths.add").
inline bool looksLikeAKey(const QString &text)
{
    // The whole text must be a lower-case word followed by at least one dotted part, so a space or
    // a closing full stop is enough to rule out a normal sentence.
    static const QRegularExpression key(QStringLiteral("^[a-z]+(\\.[A-Za-z0-9]+)+$"));
    return key.match(text).hasMatch();
}

inline QString artefactFolder()
{
    // VAZU_BINARY_DIR must be a string literal, because the compiler joins it to the one that
    // follows. mkpath also succeeds when the folder already exists.
    const QString folder = QStringLiteral(VAZU_BINARY_DIR "/test-artefacts");
    QDir().mkpath(folder);
    return folder;
}

// A dark desktop palette.
inline QPalette darkPalette()
{
    // Setting a role without naming a group covers active, inactive and disabled alike; roles not
    // listed keep their defaults.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
    dark.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xea));
    dark.setColor(QPalette::Base, QColor(0x3a, 0x3a, 0x3e));
    dark.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xea));
    dark.setColor(QPalette::Button, QColor(0x45, 0x45, 0x4a));
    dark.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xea));
    dark.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xd0));
    dark.setColor(QPalette::Link, QColor(0x6c, 0xa8, 0xff));
    return dark;
}

} // namespace vazu::test
