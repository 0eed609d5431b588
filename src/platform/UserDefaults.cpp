#include "platform/UserDefaults.h"

#include <QSettings>
#include <QStandardPaths>

namespace vazu::platform {

UserDefaults &UserDefaults::standard()
{
    static UserDefaults *instance = new UserDefaults();
    return *instance;
}

UserDefaults::UserDefaults()
    : settings_(std::make_unique<QSettings>(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                                + QStringLiteral("/Zendarlowe/Vazu.conf"),
                                            QSettings::IniFormat))
{
}

UserDefaults::UserDefaults(const QString &iniPath, QObject *parent)
    : QObject(parent), settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
}

UserDefaults::~UserDefaults() = default;

QString UserDefaults::fileName() const
{
    std::lock_guard lock(mutex_);
    return settings_->fileName();
}

bool UserDefaults::contains(const QString &key) const
{
    std::lock_guard lock(mutex_);
    return settings_->contains(key);
}

QVariant UserDefaults::value(const QString &key) const
{
    std::lock_guard lock(mutex_);
    return settings_->value(key);
}

QString UserDefaults::stringValue(const QString &key) const
{
    const QVariant stored = value(key);
    if (!stored.isValid())
        return {};
    if (stored.metaType().id() == QMetaType::QString)
        return stored.toString();
    // An unquoted "a, b" typed into the file reads back as a list.
    if (stored.metaType().id() == QMetaType::QStringList)
        return stored.toStringList().join(QStringLiteral(", "));
    if (stored.canConvert<QString>())
        return stored.toString();
    return {};
}

std::optional<bool> UserDefaults::parseBool(const QVariant &value)
{
    if (!value.isValid())
        return std::nullopt;
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong() != 0;
    case QMetaType::Double:
        return value.toDouble() != 0.0;
    default:
        break;
    }
    const QString text = value.toString().trimmed().toLower();
    if (text == u"true" || text == u"yes" || text == u"on" || text == u"y")
        return true;
    if (text == u"false" || text == u"no" || text == u"off" || text == u"n" || text.isEmpty())
        return false;
    bool isNumber = false;
    const double number = text.toDouble(&isNumber);
    if (isNumber)
        return number != 0.0;
    return std::nullopt;
}

bool UserDefaults::boolValue(const QString &key, bool defaultValue) const
{
    const QVariant stored = value(key);
    if (!stored.isValid())
        return defaultValue;
    // An object is stored: its Boolean reading, false for text that says nothing.
    return parseBool(stored).value_or(false);
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    {
        std::lock_guard lock(mutex_);
        settings_->setValue(key, value);
        settings_->sync();
    }
    emit changed(key);
}

void UserDefaults::setString(const QString &key, const QString &value)
{
    setValue(key, QVariant(value));
}

void UserDefaults::setBool(const QString &key, bool value)
{
    setValue(key, QVariant(value));
}

void UserDefaults::remove(const QString &key)
{
    {
        std::lock_guard lock(mutex_);
        settings_->remove(key);
        settings_->sync();
    }
    emit changed(key);
}

} // namespace vazu::platform
