// Files in a store's place that are not what they seem: every store that
// reads a file must get through each of them quickly and in little memory,
// and must not lose the thing it found. Each case runs in a fresh child
// process (a hang would otherwise hang the whole test run): the child puts
// the bad file in every store's place, creates the stores under an alarm,
// checks what they did and how much its peak memory grew, and reports.

#include "platform/AtomicFile.h"
#include "platform/InMemorySecretStore.h"
#include "stores/AliasStore.h"
#include "stores/CommandHistory.h"
#include "stores/KeychainHelper.h"
#include "stores/PairedClientStore.h"
#include "stores/PathStore.h"
#include "stores/RemoteAccessPolicyStore.h"
#include "stores/RemoteHostStore.h"
#include "stores/WorkflowStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far above what a load takes here (milliseconds), far below a hang.
constexpr unsigned kSecondsPerCase = 30;
// Far above what the stores need, far below reading a huge file.
constexpr long kMaxGrowthKiB = 256 * 1024;

// One reader of a file: the store it belongs to, made over `folder`, and
// whether the store came out empty (the aliases: with their defaults).
struct Reader {
    const char *fileName;
    // A document of this file that loads as an empty collection.
    QByteArray emptyDocument;
    const char *loadLine;
    // The store writes this file itself: a bad one is set aside. An older
    // file that is only migrated (or moved into the Keychain) is left where
    // it is.
    bool setsAside;
    // Stale temporary files of this file go when its store is created:
    // every file a store has a YamlStore for (the paired clients' older
    // file too).
    bool cleansUp;
    std::function<bool(const QString &folder)> loadsEmpty;
};

const std::vector<Reader> &readers()
{
    static vazu::platform::InMemorySecretStore secrets;
    static vazu::KeychainHelper keychain(secrets, QStringLiteral("com.zendarlowe.test.badfiles"));
    static const std::vector<Reader> list{
        {"aliases.yml", "aliases: []\n", "⚠️ 加载别名失败: ", true, true,
         [](const QString &folder) {
             return vazu::AliasStore(folder).aliases() == vazu::AliasStore::defaultAliases();
         }},
        {"aliases.json", "[]", "⚠️ 迁移旧别名失败: ", false, false,
         [](const QString &folder) {
             return vazu::AliasStore(folder).aliases() == vazu::AliasStore::defaultAliases();
         }},
        {"history.yml", "entries: []\n", "⚠️ 加载历史记录失败: ", true, true,
         [](const QString &folder) {
             vazu::CommandHistory history(folder);
             std::lock_guard lock(history.readWriteLock);
             return history.entries.isEmpty();
         }},
        {"history.json", "{}", "⚠️ 迁移旧历史失败: ", false, false,
         [](const QString &folder) {
             vazu::CommandHistory history(folder);
             std::lock_guard lock(history.readWriteLock);
             return history.entries.isEmpty();
         }},
        {"workflows.yml", "workflows: []\n", "⚠️ 加载 Workflow 失败: ", true, true,
         [](const QString &folder) { return vazu::WorkflowStore(folder).workflows().isEmpty(); }},
        {"paths.yml", "paths: []\n", "⚠️ 加载路径失败: ", true, true,
         [](const QString &folder) { return vazu::PathStore(folder).paths().isEmpty(); }},
        {"remote_hosts.yml", "hosts: []\n", "⚠️ 加载 RemoteHost 失败: ", true, true,
         [](const QString &folder) { return vazu::RemoteHostStore(keychain, folder).hosts.isEmpty(); }},
        {"remote_access.yml", "allowedCapabilities: []\nblockedWords: []\n",
         "⚠️ 加载远程访问策略失败: ", true, true,
         [](const QString &folder) {
             vazu::RemoteAccessPolicyStore policy(folder);
             std::lock_guard lock(policy.lock);
             return policy.allowedCapabilities.empty() && policy.blockedWords.isEmpty();
         }},
        {"paired_clients.yml", "clients: []\n", "⚠️ 加载 PairedClient 失败: ", false, true,
         [](const QString &folder) {
             return vazu::PairedClientStore(secrets, folder, QStringLiteral("com.zendarlowe.test.badfiles"))
                 .clients.isEmpty();
         }},
    };
    return list;
}

// Temporary files next to a store's file: what writeFileAtomically() leaves
// when it is killed before its rename, and names it never writes.
const char *const kStaleTemporary = ".tmp-Ab12Cd";
const char *const kLiveTemporary = ".tmp-Live42";
const char *const kNotOurs[] = {".tmp-Ab12C", ".tmp-Ab12Cd7", ".tmp-Ab_2Cd", ".tmp-Ab12Cd.bak"};

bool makeFile(const QString &path, const QByteArray &text)
{
    return vazu::platform::writeFileAtomically(path, text).ok();
}

struct BadFile {
    const char *name;
    // Puts the bad thing at `path`, the file of `reader`; false when that
    // failed.
    std::function<bool(const QString &path, const Reader &reader)> place;
    // A file that cannot be read (set aside, load line), or only stale
    // temporary files beside a missing one.
    bool unreadable;
};

void PrintTo(const BadFile &badFile, std::ostream *os)
{
    *os << badFile.name;
}

const BadFile kBadFiles[] = {
    {"NamedPipe",
     [](const QString &path, const Reader &) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
     true},
    {"LinkToDevZero",
     [](const QString &path, const Reader &) {
         return ::symlink("/dev/zero", QFile::encodeName(path).constData()) == 0;
     },
     true},
    {"Folder", [](const QString &path, const Reader &) { return QDir().mkdir(path); }, true},
    {"OneGibibyte",
     [](const QString &path, const Reader &) {
         // Sparse: it costs no disk, but a reader that takes it whole
         // needs a gibibyte of memory.
         const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
         const bool sized = fd >= 0 && ::ftruncate(fd, qint64(1) << 30) == 0;
         if (fd >= 0)
             ::close(fd);
         return sized;
     },
     true},
    {"JustOverTheLimit",
     [](const QString &path, const Reader &reader) {
         // A document the store would load, padded with line feeds to
         // one byte past the limit.
         QFile file(path);
         const QByteArray padding(vazu::platform::kMaxDataFileSize + 1 - reader.emptyDocument.size(), '\n');
         return file.open(QIODevice::WriteOnly) && file.write(reader.emptyDocument) >= 0
                && file.write(padding) == padding.size() && file.flush();
     },
     true},
    {"Nested100000Deep",
     [](const QString &path, const Reader &) {
         return makeFile(path, "aliases: " + QByteArray(100'000, '[') + QByteArray(100'000, ']') + "\n");
     },
     true},
    {"StaleTemporaryFiles",
     [](const QString &path, const Reader &) {
         bool made = makeFile(path + kStaleTemporary, "half a document");
         for (const char *suffix : kNotOurs)
             made = made && makeFile(path + suffix, "not ours");
         made = made && makeFile(QFileInfo(path).path() + "/x" + QFileInfo(path).fileName() + kStaleTemporary, "x");
         // A writer at work holds its lock until the rename; this one is
         // held for the rest of the child's life.
         made = made && makeFile(path + kLiveTemporary, "being written");
         const int fd = ::open(QFile::encodeName(path + kLiveTemporary).constData(), O_RDONLY | O_CLOEXEC);
         return made && fd >= 0 && ::flock(fd, LOCK_EX) == 0;
     },
     false},
};

long peakKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

mode_t typeAt(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// Runs in the child; prints each fault to standard error and gives the
// exit code.
int probe(const BadFile &badFile)
{
    ::alarm(kSecondsPerCase);
    QTemporaryDir dir;
    std::string faults;
    auto fault = [&](const Reader &reader, const std::string &what) {
        faults += std::string(reader.fileName) + ": " + what + "\n";
    };
    std::vector<mode_t> placedTypes;
    for (const Reader &reader : readers()) {
        const QString folder = dir.filePath(reader.fileName);
        QDir().mkpath(folder);
        const QString path = folder + u'/' + reader.fileName;
        if (!badFile.place(path, reader))
            fault(reader, "could not place the bad file");
        placedTypes.push_back(typeAt(path));
    }

    const long before = peakKiB();
    testing::internal::CaptureStdout();
    std::vector<bool> empty;
    for (const Reader &reader : readers())
        empty.push_back(reader.loadsEmpty(dir.filePath(reader.fileName)));
    const std::string printed = testing::internal::GetCapturedStdout();
    const long grown = peakKiB() - before;

    for (std::size_t i = 0; i < readers().size(); ++i) {
        const Reader &reader = readers()[i];
        const QString folder = dir.filePath(reader.fileName);
        const QString path = folder + u'/' + reader.fileName;
        if (!empty[i])
            fault(reader, "the store did not start empty");
        const QStringList aside = QDir(folder).entryList({QString::fromLatin1(reader.fileName) + ".unreadable-*"},
                                                         QDir::AllEntries | QDir::System);
        if (badFile.unreadable) {
            if (printed.find(reader.loadLine) == std::string::npos)
                fault(reader, "no load line");
            if (reader.setsAside && (aside.size() != 1 || typeAt(folder + u'/' + aside.front()) != placedTypes[i]))
                fault(reader, "the bad file was not set aside");
            if (!reader.setsAside && typeAt(path) != placedTypes[i])
                fault(reader, "the older file did not stay where it was");
            continue;
        }
        if (!aside.isEmpty())
            fault(reader, "something was set aside");
        if (QFile::exists(path + kStaleTemporary) == reader.cleansUp)
            fault(reader, reader.cleansUp ? "the stale temporary file is still there" : "a file it never writes went");
        if (!QFile::exists(path + kLiveTemporary))
            fault(reader, "a temporary file that a writer holds went");
        for (const char *suffix : kNotOurs) {
            if (!QFile::exists(path + suffix))
                fault(reader, std::string("a file that is not ours went: ") + suffix);
        }
        if (!QFile::exists(folder + "/x" + reader.fileName + kStaleTemporary))
            fault(reader, "another file's temporary file went");
    }
    if (grown > kMaxGrowthKiB)
        faults += "peak memory grew by " + std::to_string(grown / 1024) + " MiB\n";
    std::fputs(faults.c_str(), stderr);
    return faults.empty() ? 0 : 1;
}

class BadStoreFilesTest : public testing::TestWithParam<BadFile> {};

TEST_P(BadStoreFilesTest, EveryStoreGetsThroughQuicklyInLittleMemoryAndKeepsWhatItFound)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(probe(GetParam())), testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, BadStoreFilesTest, testing::ValuesIn(kBadFiles),
                         [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

} // namespace
