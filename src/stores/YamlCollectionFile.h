#pragma once

// YamlCollectionFile<Collection>: the load/save skeleton every YAML data
// store shares, on top of YamlStore. A store names its file (the
// YamlStore::Options), says how its collection is read from a document's
// root and written as text, and where the collection lives; this class does
// the rest, the same way for every store.
//
//     YamlCollectionFile<QList<CommandAlias>> file_ {
//         fileOptions(folder), { decodeAliases, encodeAliases } };
//
//     file_.load(aliases_, mutex_);   // under the store's lock
//     file_.save(aliases_, mutex_);   // copies under the lock, writes later
//
// load(): Loaded, the collection becomes the decoded one; Failed, it becomes
// empty (the file was set aside, see YamlStore::load); Missing, it stays as
// it is. save(): the copy is taken inside YamlStore::save, so writes run in
// the order of their copies; the encoder runs on the store's queue. A store
// whose collection belongs to the main thread passes no lock
// (file_.save(hosts)); one whose collection is not a single field hands
// functions over instead: load(install) and save(snapshot).
//
// Older files of another format (the legacy JSON of the aliases and the
// history) are taken over once:
//
//     file_.loadOrMigrate("aliases.json",
//         [&] { file_.load(aliases_, mutex_); },                   // the YAML file exists
//         [&](const QString &older) {                             // it does not, the older one does
//             return file_.takeOver(older, decodeLegacyJSON, kMigrationFailed, aliases_, mutex_);
//         },
//         [&] { saveAliases(); });                                 // then written as YAML
//
// takeOver() reads the older file and installs its decoded collection; on
// failure it prints "<failedPrefix><description>" and installs an empty one.
// loadOrMigrate() removes the older file once the save has put the YAML
// file in place, and only when the migration succeeded.
//
// Threads: as YamlStore. The lock a store passes must not be held by the
// caller (it is not re-entrant), and is taken inside YamlStore's own
// ordering lock on saves, never the other way round.

#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/Result.h"
#include "stores/YamlStore.h"

#include <QFileInfo>

#include <functional>
#include <mutex>
#include <utility>

namespace vazu {

template <typename Collection>
class YamlCollectionFile {
public:
    struct Coding {
        std::function<platform::Result<Collection>(const YamlNode &root)> decode;
        std::function<platform::Result<QByteArray>(const Collection &collection)> encode;
    };

    YamlCollectionFile(YamlStore::Options options, Coding coding)
        : coding_(std::move(coding)), file_(std::move(options))
    {
    }

    const QString &fileURL() const { return file_.fileURL(); }
    YamlStore &file() { return file_; }
    const YamlStore &file() const { return file_; }
    void flush() { file_.flush(); }

    YamlStore::LoadState load(const std::function<void(Collection &&loaded)> &install)
    {
        Collection loaded{};
        const auto state = file_.load([&](const YamlNode &root) -> platform::Result<void> {
            auto decoded = coding_.decode(root);
            if (!decoded)
                return decoded.error();
            loaded = std::move(decoded).value();
            return {};
        });
        if (state != YamlStore::LoadState::Missing)
            install(std::move(loaded));
        return state;
    }
    YamlStore::LoadState load(Collection &into)
    {
        return load([&](Collection &&loaded) { into = std::move(loaded); });
    }
    YamlStore::LoadState load(Collection &into, std::mutex &lock)
    {
        return load([&](Collection &&loaded) {
            std::lock_guard guard(lock);
            into = std::move(loaded);
        });
    }

    void save(const std::function<Collection()> &snapshot) { file_.save(encoderOf(snapshot)); }
    void save(const Collection &from)
    {
        save([&] { return from; });
    }
    void save(const Collection &from, std::mutex &lock)
    {
        save([&] {
            std::lock_guard guard(lock);
            return from;
        });
    }
    void saveTo(const std::function<Collection()> &snapshot, YamlStore::Sink sink)
    {
        file_.saveTo(encoderOf(snapshot), std::move(sink));
    }

    // The collection of a whole document's text, as load() reads it.
    platform::Result<Collection> decode(const QByteArray &text) const
    {
        Collection decoded{};
        auto outcome = YamlStore::decodeDocument(text, [&](const YamlNode &root) -> platform::Result<void> {
            auto collection = coding_.decode(root);
            if (!collection)
                return collection.error();
            decoded = std::move(collection).value();
            return {};
        });
        if (!outcome)
            return outcome.error();
        return decoded;
    }
    // The YAML text of a collection, without the header.
    platform::Result<QByteArray> encode(const Collection &collection) const { return coding_.encode(collection); }

    bool takeOver(const QString &olderPath,
                  const std::function<platform::Result<Collection>(const QByteArray &data)> &decodeOlder,
                  const QString &failedPrefix, const std::function<void(Collection &&taken)> &install)
    {
        auto data = platform::readWholeFile(olderPath);
        auto decoded = data ? decodeOlder(*data) : platform::Result<Collection>(data.error());
        if (!decoded) {
            platform::log(failedPrefix + decoded.error().description);
            install(Collection{});
            return false;
        }
        install(std::move(decoded).value());
        return true;
    }
    bool takeOver(const QString &olderPath,
                  const std::function<platform::Result<Collection>(const QByteArray &data)> &decodeOlder,
                  const QString &failedPrefix, Collection &into, std::mutex &lock)
    {
        return takeOver(olderPath, decodeOlder, failedPrefix, [&](Collection &&taken) {
            std::lock_guard guard(lock);
            into = std::move(taken);
        });
    }

    void loadOrMigrate(const QString &olderName, const std::function<void()> &loadCurrent,
                       const std::function<bool(const QString &olderPath)> &migrate,
                       const std::function<void()> &saveAll)
    {
        if (file_.fileExists()) {
            loadCurrent();
            return;
        }
        const QString older = file_.siblingPath(olderName);
        if (!QFileInfo::exists(older))
            return;
        const bool migrated = migrate(older);
        saveAll();
        if (migrated)
            file_.removeOnceSaved(older);
    }

private:
    std::function<YamlStore::Encoder()> encoderOf(const std::function<Collection()> &snapshot) const
    {
        return [this, &snapshot] {
            return YamlStore::Encoder([encode = coding_.encode, copy = snapshot()] { return encode(copy); });
        };
    }

    Coding coding_;
    YamlStore file_;
};

} // namespace vazu
