#pragma once

// YamlStore: the file mechanics shared by every YAML data store (aliases,
// history, workflows, paths, remote hosts, paired clients, access policy).
// A store owns one YamlStore and keeps its collection itself.
//
//     YamlStore::Options options;
//     options.fileName = "aliases.yml";
//     options.queueLabel = "com.zendarlowe.aliases";
//     options.header = "# Zendarlowe aliases\n...";   // each line ends in "\n"
//     options.loadFailedPrefix = "⚠️ 加载别名失败: ";
//     options.saveFailedPrefix = "⚠️ 保存别名失败: ";
//     YamlStore file(options);                 // creates the support folder (0700)
//                                              // and removes the temporary files
//                                              // of writes killed before their
//                                              // rename (platform/AtomicFile.h)
//
//     // Loading, once, when the store is created:
//     switch (file.load([&](const YamlNode &root) -> Result<void> {
//         auto list = decodeAliases(root);     // YamlCoder::require* ...
//         if (!list) return list.error();
//         aliases = *list;
//         return {};
//     })) { case YamlStore::LoadState::Missing: ...; case Loaded: ...; case Failed: ... }
//
//     // Saving: the copy is taken inside save(), under the same lock that
//     // queues the write, so writes run in the order of their copies and the
//     // file always ends with the newest one.
//     file.save([&] {
//         QList<CommandAlias> copy = aliasesCopy();
//         return YamlStore::Encoder([copy] { return YamlCoder::encode(root(copy)); });
//     });
//
// load(): a missing file is no error. A file that cannot be read or decoded (or that `apply` refuses)
// prints "<loadFailedPrefix><description>", and is then moved aside in the
// same folder as "<fileName>.unreadable-<UTC time>" (logged), so the next
// save cannot destroy it. That includes anything that is not a regular file
// (a named pipe, a link to a device) and a file larger than
// platform::kMaxDataFileSize; a document that nests deeper than the coder
// allows is refused while it is parsed (see YamlCoder.h). Should the move
// fail, this store refuses to write the file at all (each save prints its
// save line).
//
// save(): the Encoder runs on the store's serial queue; its text gets the
// header in front and is written atomically (0600). A failure prints
// "<saveFailedPrefix><description>"; the old file stays. Stores that keep
// their document elsewhere (the paired clients in a secret item) pass their
// own sink to saveTo().
//
// flush() waits for this store's queued writes; flushAll() for every store's,
// and is what the application calls when it quits.

#include "platform/Result.h"
#include "platform/SerialQueue.h"
#include "stores/YamlNode.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>

namespace vazu {

class YamlStore {
public:
    struct Options {
        QString fileName;
        QString queueLabel;
        QString header;
        QString loadFailedPrefix;
        QString saveFailedPrefix;
        // The folder of the file; empty means the support folder.
        QString folder;
    };

    enum class LoadState { Missing, Loaded, Failed };

    using Encoder = std::function<platform::Result<QByteArray>()>;
    using Sink = std::function<platform::Result<void>(const QByteArray &text)>;

    explicit YamlStore(Options options);
    ~YamlStore();
    YamlStore(const YamlStore &) = delete;
    YamlStore &operator=(const YamlStore &) = delete;

    const QString &fileURL() const { return path_; }
    const QString &folder() const { return options_.folder; }
    const Options &options() const { return options_; }
    // A file of the same folder ("aliases.json" next to "aliases.yml").
    QString siblingPath(const QString &name) const;
    bool fileExists() const;

    LoadState load(const std::function<platform::Result<void>(const YamlNode &root)> &apply);

    void save(const std::function<Encoder()> &snapshot);
    void saveTo(const std::function<Encoder()> &snapshot, Sink sink);

    void flush();
    static void flushAll();

    // After a migration: removes the older file once the saves queued so far
    // have put this store's file in place; a failed write keeps it.
    void removeOnceSaved(const QString &olderPath);

    platform::SerialQueue &queue() { return queue_; }

    // Decodes a whole document and hands its root to `apply`.
    static platform::Result<void> decodeDocument(const QByteArray &text,
                                                 const std::function<platform::Result<void>(const YamlNode &)> &apply);

    // Moves an unreadable file aside as "<file>.unreadable-<UTC time>"; the
    // new path.
    static platform::Result<QString> setAside(const QString &path);

private:
    Options options_;
    QString path_;
    std::mutex saveMutex_;
    bool writesRefused_ = false;
    platform::SerialQueue queue_;
};

} // namespace vazu
