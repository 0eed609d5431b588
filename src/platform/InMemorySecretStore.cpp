#include "platform/InMemorySecretStore.h"

namespace vazu::platform {

Result<std::optional<QByteArray>> InMemorySecretStore::read(const QString &service, const QString &account)
{
    std::lock_guard lock(mutex_);
    if (!readFailure_.isEmpty())
        return makeError(readFailure_);
    const auto found = items_.constFind(Key(service, account));
    if (found == items_.constEnd())
        return std::optional<QByteArray>();
    return std::optional<QByteArray>(*found);
}

Result<void> InMemorySecretStore::write(const QString &service, const QString &account, const QByteArray &data)
{
    std::lock_guard lock(mutex_);
    if (!writeFailure_.isEmpty())
        return makeError(writeFailure_);
    items_.insert(Key(service, account), data);
    ++writes_;
    return {};
}

Result<void> InMemorySecretStore::remove(const QString &service, const QString &account)
{
    std::lock_guard lock(mutex_);
    if (!removeFailure_.isEmpty())
        return makeError(removeFailure_);
    items_.remove(Key(service, account));
    return {};
}

void InMemorySecretStore::failReads(const QString &description)
{
    std::lock_guard lock(mutex_);
    readFailure_ = description;
}

void InMemorySecretStore::failWrites(const QString &description)
{
    std::lock_guard lock(mutex_);
    writeFailure_ = description;
}

void InMemorySecretStore::failRemoves(const QString &description)
{
    std::lock_guard lock(mutex_);
    removeFailure_ = description;
}

std::optional<QByteArray> InMemorySecretStore::item(const QString &service, const QString &account) const
{
    std::lock_guard lock(mutex_);
    const auto found = items_.constFind(Key(service, account));
    if (found == items_.constEnd())
        return std::nullopt;
    return *found;
}

int InMemorySecretStore::itemCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(items_.size());
}

int InMemorySecretStore::writeCount() const
{
    std::lock_guard lock(mutex_);
    return writes_;
}

} // namespace vazu::platform
