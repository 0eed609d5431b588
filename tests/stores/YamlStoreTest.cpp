#include "stores/YamlStore.h"
#include "platform/AtomicFile.h"
#include "stores/YamlCoder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using vazu::YamlCoder;
using vazu::YamlNode;
using vazu::YamlStore;
using vazu::platform::Result;

namespace {

YamlStore::Options optionsIn(const QString &folder)
{
    YamlStore::Options options;
    options.fileName = "things.yml";
    options.queueLabel = "com.zendarlowe.things";
    options.header = "# Things\n#\n";
    options.loadFailedPrefix = "⚠️ load: ";
    options.saveFailedPrefix = "⚠️ save: ";
    options.folder = folder;
    return options;
}

YamlStore::Encoder encoderFor(const QStringList &things)
{
    return [things] {
        YamlNode list = YamlNode::sequence();
        for (const QString &t : things)
            list.append(YamlNode::string(t));
        YamlNode root = YamlNode::mapping();
        root.insert("things", list);
        return YamlCoder::encode(root);
    };
}

Result<void> readThings(const YamlNode &root, QStringList &into)
{
    auto list = YamlCoder::requireStringList(root, "things", {});
    if (!list)
        return list.error();
    into = *list;
    return {};
}

QByteArray contents(const QString &path)
{
    auto read = vazu::platform::readWholeFile(path);
    return read ? *read : QByteArray("<missing>");
}

} // namespace

TEST(YamlStoreTest, SavesWithTheHeaderAndLoadsItBack)
{
    QTemporaryDir dir;
    {
        YamlStore store(optionsIn(dir.path() + "/support"));
        EXPECT_EQ(store.fileURL(), dir.path() + "/support/things.yml");
        QStringList things;
        EXPECT_EQ(store.load([&](const YamlNode &root) { return readThings(root, things); }),
                  YamlStore::LoadState::Missing);
        store.save([] { return encoderFor({"~", "8000"}); });
        store.flush();
        EXPECT_EQ(contents(store.fileURL()), "# Things\n#\nthings:\n- '~'\n- '8000'\n");
    }
    YamlStore again(optionsIn(dir.path() + "/support"));
    QStringList things;
    EXPECT_EQ(again.load([&](const YamlNode &root) { return readThings(root, things); }), YamlStore::LoadState::Loaded);
    EXPECT_EQ(things, (QStringList{"~", "8000"}));
}

TEST(YamlStoreTest, AnUnreadableFileIsSetAsideBeforeAnythingSavesOverIt)
{
    QTemporaryDir dir;
    const QByteArray broken = "things: [this is not\n";
    const struct {
        const char *name;
        QByteArray text;
    } cases[] = {
        {"bad YAML", broken},
        {"wrong root key", "other: []\n"},
        {"not UTF-8", "things:\n- \"\xc3\x28\"\n"},
    };
    for (const auto &c : cases) {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        YamlStore store(optionsIn(dir.path()));
        ASSERT_TRUE(vazu::platform::writeFileAtomically(store.fileURL(), c.text));
        QStringList things{"stale"};
        testing::internal::CaptureStdout();
        const auto state = store.load([&](const YamlNode &root) { return readThings(root, things); });
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(state, YamlStore::LoadState::Failed) << c.name;
        EXPECT_NE(printed.find("⚠️ load: "), std::string::npos) << c.name;
        EXPECT_NE(printed.find("unreadable-"), std::string::npos) << c.name;

        store.save([] { return encoderFor({"new"}); });
        store.flush();
        const QStringList aside = QDir(dir.path()).entryList({"things.yml.unreadable-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1) << c.name;
        EXPECT_EQ(contents(dir.filePath(aside.front())), c.text) << c.name;
        EXPECT_EQ(contents(store.fileURL()), "# Things\n#\nthings:\n- new\n") << c.name;
    }
}

TEST(YamlStoreTest, AFileThatCannotBeMovedAsideIsNeverOverwritten)
{
    // A name that leaves no room for the ".unreadable-<time>" suffix: the
    // move fails for every user, root included (ENAMETOOLONG).
    QTemporaryDir dir;
    YamlStore::Options options = optionsIn(dir.path());
    options.fileName = QString(240, u't') + ".yml";
    YamlStore store(options);
    ASSERT_TRUE(vazu::platform::writeFileAtomically(store.fileURL(), "broken: [\n"));
    QStringList things;
    testing::internal::CaptureStdout();
    EXPECT_EQ(store.load([&](const YamlNode &root) { return readThings(root, things); }), YamlStore::LoadState::Failed);
    store.save([] { return encoderFor({"new"}); });
    store.flush();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("⚠️ Unreadable file kept in place and not overwritten: "), std::string::npos) << printed;
    EXPECT_NE(printed.find("⚠️ save: "), std::string::npos);
    EXPECT_EQ(contents(store.fileURL()), "broken: [\n");
}

TEST(YamlStoreTest, TheLastCopyTakenIsTheLastWrittenUnderConcurrentSaves)
{
    QTemporaryDir dir;
    YamlStore store(optionsIn(dir.path()));
    std::atomic<int> version{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                store.save([&] {
                    const int mine = ++version;
                    return encoderFor({QString::number(mine)});
                });
            }
        });
    }
    for (auto &t : threads)
        t.join();
    YamlStore::flushAll();
    EXPECT_EQ(contents(store.fileURL()), "# Things\n#\nthings:\n- '240'\n");
}

TEST(YamlStoreTest, AFailedWriteKeepsTheOldFileAndPrintsTheSaveLine)
{
    QTemporaryDir dir;
    YamlStore store(optionsIn(dir.path()));
    store.save([] { return encoderFor({"kept"}); });
    store.flush();
    testing::internal::CaptureStdout();
    store.saveTo([] { return encoderFor({"lost"}); },
                 [](const QByteArray &) -> Result<void> { return vazu::platform::makeError("disk full"); });
    store.flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "⚠️ save: disk full\n");
    EXPECT_EQ(contents(store.fileURL()), "# Things\n#\nthings:\n- kept\n");
}

TEST(YamlStoreTest, AnOlderFileGoesOnlyOnceTheNewFileIsWritten)
{
    QTemporaryDir dir;
    const QString older = dir.filePath("things.json");
    YamlStore store(optionsIn(dir.path()));
    (void)vazu::platform::writeFileAtomically(older, "[\"kept\"]");

    testing::internal::CaptureStdout();
    store.save(
        [] { return YamlStore::Encoder([]() -> Result<QByteArray> { return vazu::platform::makeError("no room"); }); });
    store.removeOnceSaved(older);
    store.flush();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(QFile::exists(store.fileURL()));
    EXPECT_TRUE(QFile::exists(older));

    store.save([] { return encoderFor({"kept"}); });
    store.removeOnceSaved(older);
    store.flush();
    EXPECT_TRUE(QFile::exists(store.fileURL()));
    EXPECT_FALSE(QFile::exists(older));
}
