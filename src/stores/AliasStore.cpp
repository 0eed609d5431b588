#include "stores/AliasStore.h"

#include "stores/TextMatching.h"
#include "stores/YamlCoder.h"
#include "stores/YamlRecordFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vazu {

using platform::makeError;
using platform::Result;

namespace {

const QString kMigrationFailed = QStringLiteral("⚠️ 迁移旧别名失败: ");

YamlStore::Options fileOptions(const QString &folder)
{
    YamlStore::Options options;
    options.fileName = QStringLiteral("aliases.yml");
    options.queueLabel = QStringLiteral("com.zendarlowe.aliases");
    options.header = QStringLiteral("# Zendarlowe aliases\n"
                                    "#\n"
                                    "# 格式:\n"
                                    "#   aliases:\n"
                                    "#     - name: gs\n"
                                    "#       expansion: git status\n"
                                    "#\n"
                                    "# 修改后重启应用生效。\n");
    options.loadFailedPrefix = QStringLiteral("⚠️ 加载别名失败: ");
    options.saveFailedPrefix = QStringLiteral("⚠️ 保存别名失败: ");
    options.folder = folder;
    return options;
}

constexpr auto aliasFields = yamlRecordFields<CommandAlias>(
    u"aliases", {{u"name", &CommandAlias::name}, {u"expansion", &CommandAlias::expansion}});

Result<QList<CommandAlias>> decodeAliases(const YamlNode &root)
{
    return aliasFields.decodeList(root);
}

Result<QByteArray> encodeAliases(const QList<CommandAlias> &list)
{
    auto text = YamlCoder::encode(aliasFields.encodeList(list));
    if (!text)
        return text;
    // A blank line before every item, the first one included.
    text->replace("\n- ", "\n\n- ");
    return text;
}

Result<QList<CommandAlias>> decodeLegacyJSON(const QByteArray &data)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return makeError(QStringLiteral("The data isn't valid JSON: %1 (offset %2).")
                             .arg(parseError.errorString())
                             .arg(parseError.offset));
    if (!document.isArray())
        return makeError(QStringLiteral("Expected a JSON array of aliases."));
    QList<CommandAlias> list;
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonObject object = array.at(i).toObject();
        const QJsonValue name = object.value(QStringLiteral("name"));
        const QJsonValue expansion = object.value(QStringLiteral("expansion"));
        if (!array.at(i).isObject() || !name.isString() || !expansion.isString())
            return makeError(QStringLiteral("Alias %1 needs the strings \"name\" and \"expansion\".").arg(i));
        list.append(CommandAlias{name.toString(), expansion.toString()});
    }
    return list;
}

} // namespace

AliasStore &AliasStore::shared()
{
    static AliasStore store;
    return store;
}

const QList<CommandAlias> &AliasStore::defaultAliases()
{
    static const QList<CommandAlias> defaults{
        {QStringLiteral("gs"), QStringLiteral("git status")},
        {QStringLiteral("gp"), QStringLiteral("git pull --rebase")},
        {QStringLiteral("ll"), QStringLiteral("ls -lah")},
        {QStringLiteral("serve"), QStringLiteral("python3 -m http.server 8000")},
    };
    return defaults;
}

AliasStore::AliasStore(const QString &folder) : file_(fileOptions(folder), {decodeAliases, encodeAliases})
{
    loadAliases();
    bool empty = false;
    {
        std::lock_guard lock(mutex_);
        empty = aliases_.isEmpty();
        if (empty)
            aliases_ = defaultAliases();
    }
    // An unreadable file has been set aside by now, so this cannot destroy it.
    if (empty)
        saveAliases();
}

QList<CommandAlias> AliasStore::aliases() const
{
    std::lock_guard lock(mutex_);
    return aliases_;
}

void AliasStore::setAliases(const QList<CommandAlias> &aliases)
{
    std::lock_guard lock(mutex_);
    aliases_ = aliases;
}

void AliasStore::flush()
{
    file_.flush();
}

void AliasStore::loadAliases()
{
    file_.loadOrMigrate(
        QStringLiteral("aliases.json"), [this] { file_.load(aliases_, mutex_); },
        [this](const QString &older) {
            return file_.takeOver(older, decodeLegacyJSON, kMigrationFailed, aliases_, mutex_);
        },
        [this] { saveAliases(); });
}

void AliasStore::saveAliases()
{
    file_.save(aliases_, mutex_);
}

QString AliasStore::expandAlias(const QString &line) const
{
    const qsizetype space = line.indexOf(u' ');
    const QString head = space < 0 ? line : line.left(space);
    if (head.isEmpty())
        return line;
    const auto expansion = expansionForName(head);
    if (!expansion)
        return line;
    if (space < 0)
        return *expansion;
    return *expansion + u' ' + line.mid(space + 1);
}

void AliasStore::setAlias(const QString &name, const QString &expansion)
{
    {
        std::lock_guard lock(mutex_);
        bool replaced = false;
        for (CommandAlias &alias : aliases_) {
            if (alias.name == name) {
                alias = CommandAlias{name, expansion};
                replaced = true;
                break;
            }
        }
        if (!replaced)
            aliases_.append(CommandAlias{name, expansion});
    }
    saveAliases();
}

QList<CommandAlias> AliasStore::aliasesWithPrefix(const QString &prefix) const
{
    if (prefix.isEmpty())
        return {};
    QList<CommandAlias> matches;
    for (const CommandAlias &alias : aliases()) {
        if (hasCharacterPrefix(alias.name, prefix))
            matches.append(alias);
    }
    return matches;
}

std::optional<QString> AliasStore::expansionForName(const QString &name) const
{
    std::lock_guard lock(mutex_);
    for (const CommandAlias &alias : aliases_) {
        if (alias.name == name)
            return alias.expansion;
    }
    return std::nullopt;
}

} // namespace vazu
