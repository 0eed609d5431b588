// libsecret pulls in GLib and GIO, whose headers use names that Qt defines as
// macros ("signals"): it comes before any Qt header.
#include <libsecret/secret.h>

#include "platform/SecretServiceStore.h"

#include <dlfcn.h>

#include <memory>

namespace vazu::platform {

namespace {

// libsecret, with GIO and GObject under it, is loaded on the first use of
// the store rather than with the program: the launcher's first window needs
// none of it. Its header gives the types; the functions are looked up here.
struct SecretLibrary {
    // Each pointer takes its type from the library's own declaration, so a call through it is
    // type-checked like a direct one. The pointers may be used only while failure is empty: after
    // a failed load some or all are null, which is why the store's methods start with
    // loadedLibrary().
    decltype(&secret_attributes_build) attributesBuild = nullptr;
    decltype(&secret_service_get_sync) serviceGetSync = nullptr;
    decltype(&secret_service_search_sync) serviceSearchSync = nullptr;
    decltype(&secret_item_get_locked) itemGetLocked = nullptr;
    decltype(&secret_item_get_secret) itemGetSecret = nullptr;
    decltype(&secret_value_new) valueNew = nullptr;
    decltype(&secret_value_get) valueGet = nullptr;
    decltype(&secret_value_unref) valueUnref = nullptr;
    decltype(&secret_password_storev_binary_sync) passwordStoreSync = nullptr;
    decltype(&secret_password_clearv_sync) passwordClearSync = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;
    QString failure; // why it could not be loaded; empty when it was
};

// The symbol's name is only a string, so the compiler cannot tell whether it fits the pointer it
// fills: change the name and the member together.
template <typename Function>
bool resolve(void *handle, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    return function != nullptr;
}

const SecretLibrary &secretLibrary()
{
    // The initialiser of a static runs once, and other threads that arrive meanwhile wait for it.
    // A failed load is kept as well, so a library installed later is found only after a restart.
    static const SecretLibrary library = [] {
        SecretLibrary loaded;
        // Never unloaded: GLib's types registered by it stay in use.
        void *handle = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            loaded.failure = QString::fromLocal8Bit(::dlerror());
            return loaded;
        }
        // The chain stops at the first symbol that is not found, so dlerror() below speaks of that
        // one and the pointers after it stay null.
        const bool complete = resolve(handle, "secret_attributes_build", loaded.attributesBuild)
                              && resolve(handle, "secret_service_get_sync", loaded.serviceGetSync)
                              && resolve(handle, "secret_service_search_sync", loaded.serviceSearchSync)
                              && resolve(handle, "secret_item_get_locked", loaded.itemGetLocked)
                              && resolve(handle, "secret_item_get_secret", loaded.itemGetSecret)
                              && resolve(handle, "secret_value_new", loaded.valueNew)
                              && resolve(handle, "secret_value_get", loaded.valueGet)
                              && resolve(handle, "secret_value_unref", loaded.valueUnref)
                              && resolve(handle, "secret_password_storev_binary_sync", loaded.passwordStoreSync)
                              && resolve(handle, "secret_password_clearv_sync", loaded.passwordClearSync)
                              && resolve(handle, "g_object_unref", loaded.objectUnref);
        if (!complete) {
            // dlerror() may return null. The fallback text keeps failure non-empty, because an
            // empty failure means that the library is usable.
            const char *reason = ::dlerror();
            loaded.failure = reason ? QString::fromLocal8Bit(reason) : QStringLiteral("a function is missing");
        }
        return loaded;
    }();
    return library;
}

// The item schema: our own name, so that lookups only ever see items this
// program wrote, and the two attributes that name an item.
const SecretSchema &itemSchema()
{
    static const SecretSchema schema = [] {
        // Zeroing the whole struct also ends the attribute list: libsecret reads attributes up to
        // the first one without a name.
        SecretSchema built{};
        built.name = "com.zendarlowe.Vazu.GenericPassword";
        // Without flags libsecret matches the schema's name along with the attributes;
        // SECRET_SCHEMA_DONT_MATCH_NAME would let in items of other schemas.
        built.flags = SECRET_SCHEMA_NONE;
        built.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        built.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return built;
    }();
    return schema;
}

// The deleters below let unique_ptr release GLib and libsecret objects on every return path;
// unique_ptr does not call them for null. Those that go through secretLibrary() rely on a loaded
// library, which holds because their objects come from it.
struct GErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};
struct HashTableUnref {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
struct ObjectUnref {
    void operator()(gpointer object) const { secretLibrary().objectUnref(object); }
};
struct ValueUnref {
    void operator()(SecretValue *value) const { secretLibrary().valueUnref(value); }
};
struct ItemListFree {
    // Frees the list cells and drops the list's reference to each item, so an item taken from the
    // list must not be used after the list is gone.
    void operator()(GList *list) const { g_list_free_full(list, secretLibrary().objectUnref); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

// Takes ownership of `raw` and frees it on return, so the caller must not touch it again. Null is
// allowed and leaves out the detail: "could not connect" then gives "Secret Service: could not
// connect".
Error serviceError(const char *what, GError *raw)
{
    const ErrorPtr error(raw);
    QString description = QStringLiteral("Secret Service: %1").arg(QLatin1String(what));
    if (error)
        description += QStringLiteral(": ") + QString::fromUtf8(error->message);
    return makeError(description);
}

// The library, or the failure to report when it is not there.
const SecretLibrary *loadedLibrary(Error *failure)
{
    // `failure` is written only when null is returned.
    const SecretLibrary &library = secretLibrary();
    if (library.failure.isEmpty())
        return &library;
    *failure = makeError(QStringLiteral("Secret Service: could not load libsecret: ") + library.failure);
    return nullptr;
}

AttributesPtr attributesFor(const SecretLibrary &secret, const QString &service, const QString &account)
{
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    // The argument list is variadic: name and value pairs, ended by the null pointer. The two byte
    // arrays are named variables so that their text lives through the call; the table gets its own
    // copies.
    return AttributesPtr(secret.attributesBuild(&itemSchema(), "service", serviceUtf8.constData(), "account",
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
    Error failure;
    const SecretLibrary *secret = loadedLibrary(&failure);
    if (!secret)
        return failure;
    GError *error = nullptr;
    const ServicePtr secretService(secret->serviceGetSync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
    if (!secretService)
        return serviceError("could not connect", error);

    // Locked items are listed too (and unlocked where that is possible), so
    // that a locked keyring is a failure rather than "no item".
    const AttributesPtr attributes = attributesFor(*secret, service, account);
    // SECRET_SEARCH_ALL asks for every match instead of one, so that the loop below can pass over
    // a locked item and reach an open one. The secrets have to be loaded here, because
    // itemGetSecret() only hands out what is already loaded.
    const auto flags =
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    const ItemListPtr items(
        secret->serviceSearchSync(secretService.get(), &itemSchema(), attributes.get(), flags, nullptr, &error));
    // An empty GList is a null pointer, so the error has to be looked at first: null without an
    // error means that no item matched.
    if (error)
        return serviceError("could not search the items", error);
    if (!items)
        return std::optional<QByteArray>();

    // The first unlocked match wins. With two matches, the first locked and the second open, the
    // second one's bytes are returned; when all are locked, the loop ends and the read fails.
    for (GList *entry = items.get(); entry; entry = entry->next) {
        auto *item = static_cast<SecretItem *>(entry->data);
        if (secret->itemGetLocked(item))
            continue;
        const ValuePtr value(secret->itemGetSecret(item));
        if (!value)
            return serviceError("could not load the item's secret", nullptr);
        gsize length = 0;
        const gchar *bytes = secret->valueGet(value.get(), &length);
        // Copies the bytes before `value` releases them. The explicit length keeps zero bytes
        // inside the data, and an empty secret comes back as an empty array, not as std::nullopt.
        return std::optional<QByteArray>(QByteArray(bytes, static_cast<qsizetype>(length)));
    }
    return serviceError("the keyring holding the item is locked", nullptr);
}

Result<void> SecretServiceStore::write(const QString &service, const QString &account, const QByteArray &data)
{
    Error failure;
    const SecretLibrary *secret = loadedLibrary(&failure);
    if (!secret)
        return failure;
    const AttributesPtr attributes = attributesFor(*secret, service, account);
    const QByteArray label = QStringLiteral("Zendarlowe Vazu: %1").arg(account).toUtf8();
    // The size is passed along, so data with zero bytes in it is stored whole.
    const ValuePtr value(secret->valueNew(data.constData(), data.size(), "text/plain"));
    GError *error = nullptr;
    const gboolean stored = secret->passwordStoreSync(&itemSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                      label.constData(), value.get(), nullptr, &error);
    if (!stored || error)
        return serviceError("could not store the item", error);
    return {};
}

Result<void> SecretServiceStore::remove(const QString &service, const QString &account)
{
    Error failure;
    const SecretLibrary *secret = loadedLibrary(&failure);
    if (!secret)
        return failure;
    const AttributesPtr attributes = attributesFor(*secret, service, account);
    GError *error = nullptr;
    // The returned flag is not used, since it is also false when nothing matched, and a missing
    // item is no error. Only `error` tells of a failure.
    secret->passwordClearSync(&itemSchema(), attributes.get(), nullptr, &error);
    if (error)
        return serviceError("could not delete the item", error);
    return {};
}

} // namespace vazu::platform
