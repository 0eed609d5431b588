// libsecret pulls in GLib and GIO, whose headers use names that Qt defines as
// macros ("signals"): it comes before any Qt header.
#include <libsecret/secret.h>

#include "platform/SecretServiceStore.h"

#include <memory>

namespace vazu::platform {

namespace {

// The item schema: our own name, so that lookups only ever see items this
// program wrote, and the two attributes that name an item.
const SecretSchema &itemSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema built{};
        built.name = "com.zendarlowe.Vazu.GenericPassword";
        built.flags = SECRET_SCHEMA_NONE;
        built.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        built.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return built;
    }();
    return schema;
}

struct GErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};
struct HashTableUnref {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct ValueUnref {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
struct ItemListFree {
    void operator()(GList *list) const { g_list_free_full(list, g_object_unref); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

Error serviceError(const char *what, GError *raw)
{
    const ErrorPtr error(raw);
    QString description = QStringLiteral("Secret Service: %1").arg(QLatin1String(what));
    if (error)
        description += QStringLiteral(": ") + QString::fromUtf8(error->message);
    return makeError(description);
}

AttributesPtr attributesFor(const QString &service, const QString &account)
{
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    return AttributesPtr(secret_attributes_build(&itemSchema(), "service", serviceUtf8.constData(), "account",
                                                 accountUtf8.constData(), nullptr));
}

} // namespace

SecretServiceStore &SecretServiceStore::instance()
{
    static SecretServiceStore store;
    return store;
}

Result<std::optional<QByteArray>> SecretServiceStore::read(const QString &service, const QString &account)
{
    GError *error = nullptr;
    const ServicePtr secretService(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
    if (!secretService)
        return serviceError("could not connect", error);

    // Locked items are listed too (and unlocked where that is possible), so
    // that a locked keyring is a failure rather than "no item".
    const AttributesPtr attributes = attributesFor(service, account);
    const auto flags =
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    const ItemListPtr items(
        secret_service_search_sync(secretService.get(), &itemSchema(), attributes.get(), flags, nullptr, &error));
    if (error)
        return serviceError("could not search the items", error);
    if (!items)
        return std::optional<QByteArray>();

    for (GList *entry = items.get(); entry; entry = entry->next) {
        auto *item = static_cast<SecretItem *>(entry->data);
        if (secret_item_get_locked(item))
            continue;
        const ValuePtr value(secret_item_get_secret(item));
        if (!value)
            return serviceError("could not load the item's secret", nullptr);
        gsize length = 0;
        const gchar *bytes = secret_value_get(value.get(), &length);
        return std::optional<QByteArray>(QByteArray(bytes, static_cast<qsizetype>(length)));
    }
    return serviceError("the keyring holding the item is locked", nullptr);
}

Result<void> SecretServiceStore::write(const QString &service, const QString &account, const QByteArray &data)
{
    const AttributesPtr attributes = attributesFor(service, account);
    const QByteArray label = QStringLiteral("Zendarlowe Vazu: %1").arg(account).toUtf8();
    const ValuePtr value(secret_value_new(data.constData(), data.size(), "text/plain"));
    GError *error = nullptr;
    const gboolean stored = secret_password_storev_binary_sync(
        &itemSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.constData(), value.get(), nullptr, &error);
    if (!stored || error)
        return serviceError("could not store the item", error);
    return {};
}

Result<void> SecretServiceStore::remove(const QString &service, const QString &account)
{
    const AttributesPtr attributes = attributesFor(service, account);
    GError *error = nullptr;
    secret_password_clearv_sync(&itemSchema(), attributes.get(), nullptr, &error);
    if (error)
        return serviceError("could not delete the item", error);
    return {};
}

} // namespace vazu::platform
