#include "stores/KeychainHelper.h"

#include "platform/SecretServiceStore.h"

#include <QStringDecoder>

namespace vazu {

namespace {

std::optional<QString> decodeUtf8(const QByteArray &data)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

KeychainHelper &KeychainHelper::shared()
{
    static KeychainHelper helper(platform::SecretServiceStore::instance());
    return helper;
}

KeychainHelper::KeychainHelper(platform::SecretStore &store, QString service)
    : store_(store), service_(std::move(service))
{
}

std::optional<QString> KeychainHelper::readToken(const QString &account) const
{
    auto token = lookupToken(account);
    if (!token)
        return std::nullopt;
    return *token;
}

platform::Result<std::optional<QString>> KeychainHelper::lookupToken(const QString &account) const
{
    auto data = store_.read(service_, account);
    if (!data)
        return data.error();
    if (!*data)
        return std::optional<QString>();
    return decodeUtf8(**data);
}

platform::Result<void> KeychainHelper::saveToken(const QString &token, const QString &account) const
{
    return store_.write(service_, account, token.toUtf8());
}

platform::Result<void> KeychainHelper::deleteToken(const QString &account) const
{
    (void)store_.remove(service_, signInMarkAccount(account));
    return store_.remove(service_, account);
}

bool KeychainHelper::isSignInPinned(const QString &account) const
{
    auto mark = store_.read(service_, signInMarkAccount(account));
    if (!mark)
        return true;
    return mark->has_value();
}

platform::Result<void> KeychainHelper::setSignInPinned(const QString &account, bool pinned) const
{
    if (!pinned)
        return store_.remove(service_, signInMarkAccount(account));
    return store_.write(service_, signInMarkAccount(account), QByteArrayLiteral("2"));
}

} // namespace vazu
