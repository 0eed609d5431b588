#pragma once

// Helpers of the settings window tests: services that answer at once
// instead of showing dialogs, a recorder of every settings write, and a
// snapshot of the data files.

#include "settings/SettingsServices.h"

#include "platform/SupportFolder.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QSignalSpy>
#include <QStringList>
#include <gtest/gtest.h>

#include <ostream>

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
        choices << choice;
        return nextPaths.isEmpty() ? QString() : nextPaths.takeFirst();
    }
    bool confirmDestructive(QWidget *, const QString &title, const QString &message, const QString &) override
    {
        confirmations << title + QLatin1Char('|') + message;
        return confirmAnswer;
    }
    void openLink(const QUrl &url) override { links << url; }
    QKeySequence toggleShortcut() const override { return shortcut.isEmpty() ? defaultToggleShortcut() : shortcut; }
    void setToggleShortcut(const QKeySequence &chord) override
    {
        requested << chord;
        if (!refuseWith.isEmpty()) {
            emit toggleShortcutRefused(refuseWith);
            return;
        }
        shortcut = chord;
    }
    bool canRecordToggleShortcut() const override { return true; }

    QStringList nextPaths;
    QList<FileChoice> choices;
    bool confirmAnswer = true;
    QStringList confirmations;
    QList<QUrl> links;
    QKeySequence shortcut;
    QList<QKeySequence> requested;
    QString refuseWith;
};

// Runs the event loop (deferred deletes too) until `done` or 2 s.
template <typename Done>
bool waitUntil(Done done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// Every write to the user defaults while it lives.
class DefaultsRecorder {
public:
    DefaultsRecorder() : spy_(&platform::UserDefaults::standard(), &platform::UserDefaults::changed) {}
    QStringList keys() const
    {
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

} // namespace vazu::test
