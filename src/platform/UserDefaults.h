#pragma once

// UserDefaults: the program's settings, one INI file under $XDG_CONFIG_HOME
// (~/.config/Zendarlowe/Vazu.conf), behind one object that every write goes
// through so that a change can be announced.
//
//     auto &defaults = vazu::platform::UserDefaults::standard();
//     defaults.setBool("vazu.output.colorsEnabled", false);
//     bool colours = defaults.boolValue("vazu.output.colorsEnabled", true);
//     QObject::connect(&defaults, &UserDefaults::changed, receiver,
//                      [](const QString &key) { ... });
//
// Reading rules:
// - boolValue() parses the stored text itself ("true"/"yes"/"on"/non-zero
//   number are true; "false"/"no"/"off"/"0"/"" are false): QSettings' own
//   QVariant::toBool() reads "no" as true. A key that is missing gives the
//   default, so a stored false reads false even where the default is true.
// - stringValue() gives "" for a missing key.
// Never write the file through a QSettings object of your own: the change
// signal would not be sent and two objects would race on the file.
//
// Safe from any thread; `changed` is emitted on the writer's thread (queued
// connections deliver it to receivers on their own threads).

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>
#include <optional>

class QSettings;

namespace vazu::platform {

class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The shared instance, created on first use (thread-safe).
    static UserDefaults &standard();

    // An instance over a given INI file, for tests.
    explicit UserDefaults(const QString &iniPath, QObject *parent = nullptr);
    ~UserDefaults() override;

    // The path of the INI file.
    QString fileName() const;

    bool contains(const QString &key) const;
    QVariant value(const QString &key) const;
    QString stringValue(const QString &key) const;
    bool boolValue(const QString &key, bool defaultValue = false) const;

    void setValue(const QString &key, const QVariant &value);
    void setString(const QString &key, const QString &value);
    void setBool(const QString &key, bool value);
    void remove(const QString &key);

    // The Boolean reading of a stored value: nothing for an unknown text.
    static std::optional<bool> parseBool(const QVariant &value);

signals:
    // Emitted after every write or removal, with the key.
    void changed(const QString &key);

private:
    UserDefaults();
    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;
};

} // namespace vazu::platform
