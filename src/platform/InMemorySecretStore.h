#pragma once

// InMemorySecretStore: a SecretStore held in memory, for tests. It can be
// told to fail like a locked or absent keyring, one kind of operation at a
// time, and shows what it holds.
//
//     vazu::platform::InMemorySecretStore secrets;
//     secrets.failReads("The keyring is locked");
//     EXPECT_FALSE(secrets.read("s", "a"));   // an Error, not "no item"

#include "platform/SecretStore.h"

#include <QMap>
#include <QPair>

#include <mutex>

namespace vazu::platform {

class InMemorySecretStore : public SecretStore {
public:
    Result<std::optional<QByteArray>> read(const QString &service, const QString &account) override;
    Result<void> write(const QString &service, const QString &account, const QByteArray &data) override;
    Result<void> remove(const QString &service, const QString &account) override;

    // From now on the operation fails with `description`; an empty text
    // makes it work again.
    void failReads(const QString &description);
    void failWrites(const QString &description);
    void failRemoves(const QString &description);

    // What is stored, whatever the failure settings.
    std::optional<QByteArray> item(const QString &service, const QString &account) const;
    int itemCount() const;

    // Number of successful writes so far.
    int writeCount() const;

private:
    using Key = QPair<QString, QString>;

    mutable std::mutex mutex_;
    QMap<Key, QByteArray> items_;
    QString readFailure_;
    QString writeFailure_;
    QString removeFailure_;
    int writes_ = 0;
};

} // namespace vazu::platform
