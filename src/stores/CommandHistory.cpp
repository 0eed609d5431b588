#include "stores/CommandHistory.h"

#include "stores/TextMatching.h"
#include "stores/YamlCoder.h"
#include "stores/YamlRecordFields.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <climits>
#include <cmath>

namespace vazu {

using platform::makeError;
using platform::Result;

namespace {

const QString kLoadFailed = QStringLiteral("⚠️ 加载历史记录失败: ");
const QString kSaveFailed = QStringLiteral("⚠️ 保存历史记录失败: ");
const QString kMigrationFailed = QStringLiteral("⚠️ 迁移旧历史失败: ");

// Seconds between 1970-01-01 and 2001-01-01, the legacy file's epoch.
constexpr qint64 kReferenceDateOffset = 978307200;

YamlStore::Options fileOptions(const QString &folder)
{
    YamlStore::Options options;
    options.fileName = QStringLiteral("history.yml");
    options.queueLabel = QStringLiteral("com.zendarlowe.history");
    options.loadFailedPrefix = kLoadFailed;
    options.saveFailedPrefix = kSaveFailed;
    options.folder = folder;
    return options;
}

// One record per command: a command met twice keeps the later use and the
// sum of the counts.
void mergeInto(QHash<QString, HistoryEntry> &table, const QString &key, const HistoryEntry &entry)
{
    auto it = table.find(key);
    if (it == table.end()) {
        table.insert(key, entry);
        return;
    }
    it->count = (entry.count > 0 && it->count > LLONG_MAX - entry.count) ? LLONG_MAX : it->count + entry.count;
    if (entry.lastUsed > it->lastUsed)
        it->lastUsed = entry.lastUsed;
}

constexpr auto entryFields = yamlRecordFields<HistoryEntry>(
    u"entries",
    {{u"command", &HistoryEntry::command}, {u"count", &HistoryEntry::count}, {u"lastUsed", &HistoryEntry::lastUsed}});

Result<QHash<QString, HistoryEntry>> decodeHistory(const YamlNode &root)
{
    QHash<QString, HistoryEntry> table;
    if (const YamlNode *items = root.member(entryFields.listKey()); items && items->isSequence())
        table.reserve(static_cast<qsizetype>(items->items().size()));
    auto read = entryFields.decodeList(
        root, [&](const YamlNode &, HistoryEntry &&entry) { mergeInto(table, entry.command, entry); });
    if (!read)
        return read.error();
    return table;
}

// Newest first.
Result<QByteArray> encodeHistory(const QHash<QString, HistoryEntry> &table)
{
    QList<HistoryEntry> list = table.values();
    CommandHistory::sortByLastUsed(list);
    return YamlCoder::encode(entryFields.encodeList(list));
}

Result<QHash<QString, HistoryEntry>> decodeLegacyJSON(const QByteArray &data)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return makeError(QStringLiteral("The data isn't valid JSON: %1 (offset %2).")
                             .arg(parseError.errorString())
                             .arg(parseError.offset));
    if (!document.isObject())
        return makeError(QStringLiteral("Expected a JSON object of history records."));
    QHash<QString, HistoryEntry> table;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isObject())
            return makeError(QStringLiteral("Expected an object for \"%1\".").arg(it.key()));
        const QJsonObject record = it.value().toObject();
        const QJsonValue command = record.value(QStringLiteral("command"));
        const QJsonValue count = record.value(QStringLiteral("count"));
        const QJsonValue lastUsed = record.value(QStringLiteral("lastUsed"));
        if (!command.isString())
            return makeError(QStringLiteral("No string \"command\" in the record \"%1\".").arg(it.key()));
        const double countValue = count.toDouble(std::nan(""));
        if (!count.isDouble() || std::floor(countValue) != countValue || std::fabs(countValue) > 9.0e15)
            return makeError(QStringLiteral("No integer \"count\" in the record \"%1\".").arg(it.key()));
        if (!lastUsed.isDouble())
            return makeError(QStringLiteral("No date \"lastUsed\" in the record \"%1\".").arg(it.key()));
        const qint64 ms = static_cast<qint64>(std::llround((lastUsed.toDouble() + kReferenceDateOffset) * 1000.0));
        table.insert(it.key(), HistoryEntry{command.toString(), static_cast<qint64>(countValue),
                                            QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)});
    }
    return table;
}

} // namespace

CommandHistory &CommandHistory::shared()
{
    static CommandHistory history;
    return history;
}

CommandHistory::CommandHistory(const QString &folder, Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })),
      file_(fileOptions(folder), {decodeHistory, encodeHistory})
{
    loadHistory();
}

CommandHistory::~CommandHistory()
{
    file_.flush();
}

QDateTime CommandHistory::now() const
{
    return clock_();
}

void CommandHistory::flush()
{
    file_.flush();
}

double CommandHistory::frecencyScore(const HistoryEntry &entry, const QDateTime &now)
{
    const double days = static_cast<double>(entry.lastUsed.msecsTo(now)) / 86'400'000.0;
    return static_cast<double>(entry.count) / (std::max(0.0, days) + 1.0);
}

void CommandHistory::sortByFrecency(QList<HistoryEntry> &list, const QDateTime &now)
{
    QList<std::pair<double, qsizetype>> keyed;
    keyed.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        keyed.append({frecencyScore(list.at(i), now), i});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<HistoryEntry> sorted;
    sorted.reserve(list.size());
    for (const auto &k : keyed)
        sorted.append(list.at(k.second));
    list = std::move(sorted);
}

void CommandHistory::sortByLastUsed(QList<HistoryEntry> &list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const HistoryEntry &a, const HistoryEntry &b) { return a.lastUsed > b.lastUsed; });
}

void CommandHistory::recordCommand(const QString &line)
{
    const QString command = line.trimmed();
    if (command.isEmpty())
        return;
    const QDateTime moment = now();
    {
        std::lock_guard lock(readWriteLock);
        auto it = entries.find(command);
        if (it != entries.end()) {
            if (it->count < LLONG_MAX)
                ++it->count;
            it->lastUsed = moment;
        } else {
            if (entries.size() >= maxEntries) {
                auto oldest = entries.begin();
                for (auto candidate = entries.begin(); candidate != entries.end(); ++candidate) {
                    if (candidate->lastUsed < oldest->lastUsed)
                        oldest = candidate;
                }
                entries.erase(oldest);
            }
            entries.insert(command, HistoryEntry{command, 1, moment});
        }
    }
    saveHistory();
}

QList<HistoryEntry> CommandHistory::historyPrefixMatches(const QString &prefix) const
{
    if (prefix.isEmpty())
        return {};
    QHash<QString, HistoryEntry> copy;
    {
        std::lock_guard lock(readWriteLock);
        copy = entries;
    }
    QList<HistoryEntry> matches;
    for (const HistoryEntry &entry : std::as_const(copy)) {
        if (hasCharacterPrefix(entry.command, prefix))
            matches.append(entry);
    }
    sortByFrecency(matches, now());
    if (matches.size() > 20)
        matches.resize(20);
    return matches;
}

QList<HistoryEntry> CommandHistory::searchHistory(const QString &query) const
{
    QHash<QString, HistoryEntry> copy;
    {
        std::lock_guard lock(readWriteLock);
        copy = entries;
    }
    const QString wanted = query.toLower();
    QList<HistoryEntry> matches;
    for (const HistoryEntry &entry : std::as_const(copy)) {
        if (wanted.isEmpty() || isSubsequence(wanted, entry.command.toLower()))
            matches.append(entry);
    }
    sortByFrecency(matches, now());
    if (matches.size() > 50)
        matches.resize(50);
    return matches;
}

void CommandHistory::saveHistory()
{
    // The table is shared, not copied: the copy is made only if the table
    // changes while the write still holds it.
    file_.save(entries, readWriteLock);
}

void CommandHistory::clearAll()
{
    {
        std::lock_guard lock(readWriteLock);
        entries.clear();
    }
    saveHistory();
}

QList<HistoryEntry> CommandHistory::allEntries() const
{
    std::lock_guard lock(readWriteLock);
    return entries.values();
}

void CommandHistory::loadHistory()
{
    file_.loadOrMigrate(
        QStringLiteral("history.json"), [this] { loadYAML(); },
        [this](const QString &older) { return migrateJSON(older); }, [this] { saveHistory(); });
}

void CommandHistory::loadYAML()
{
    file_.load(entries, readWriteLock);
}

bool CommandHistory::migrateJSON(const QString &path)
{
    return file_.takeOver(path, decodeLegacyJSON, kMigrationFailed, entries, readWriteLock);
}

} // namespace vazu
