#pragma once

// SaveCheck: tells a pane whether the store's file really was written.
//
// The stores write atomically (a new file renamed over the old one) on their
// own queue and only log a failure. A pane takes a SaveCheck of the file
// before it changes the store, and after the store's flush() asks
// succeeded(): the file must exist and be another file than before (a new
// inode or change time). A refused or failed write leaves the old file, or
// none, in place.
//
//     SaveCheck check(store.fileURL());
//     store.setAlias(name, expansion);
//     store.flush();
//     if (!check.succeeded()) showSaveFailed();
//
// Main thread; succeeded() only looks at the file.

#include <QString>

#include <optional>

namespace vazu::settings::core {

class SaveCheck {
public:
    explicit SaveCheck(QString path);

    const QString &path() const { return path_; }
    bool succeeded() const;

    struct Identity {
        unsigned long long device = 0;
        unsigned long long inode = 0;
        long long changeSeconds = 0;
        long long changeNanoseconds = 0;
        friend bool operator==(const Identity &, const Identity &) = default;
    };
    static std::optional<Identity> identityOf(const QString &path);

private:
    QString path_;
    std::optional<Identity> before_;
};

} // namespace vazu::settings::core
