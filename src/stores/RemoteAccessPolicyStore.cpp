#include "stores/RemoteAccessPolicyStore.h"

#include "platform/Localization.h"
#include "stores/YamlCoder.h"

namespace vazu {

using platform::Result;

namespace {

YamlStore::Options fileOptions(const QString &folder)
{
    YamlStore::Options options;
    options.fileName = QStringLiteral("remote_access.yml");
    options.queueLabel = QStringLiteral("com.zendarlowe.remoteaccesspolicy");
    options.header = QStringLiteral("# Zendarlowe remote access policy\n"
                                    "#\n"
                                    "# allowedCapabilities: 允许远程使用的功能。\n"
                                    "# blockedWords: 远程命令中命中任一关键词即拒绝执行。\n"
                                    "# 修改后立即生效。\n");
    options.loadFailedPrefix = QStringLiteral("⚠️ 加载远程访问策略失败: ");
    options.saveFailedPrefix = QStringLiteral("⚠️ 保存远程访问策略失败: ");
    options.folder = folder;
    return options;
}

bool isSeparator(QChar c)
{
    switch (c.unicode()) {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\r':
    case u';':
    case u'|':
    case u'&':
    case u'(':
    case u')':
    case u'{':
    case u'}':
    case u'`':
    case u'$':
        return true;
    default:
        return false;
    }
}

// The last non-empty piece between "/"; a token of slashes only is its own.
QString lastComponent(const QString &token)
{
    const QStringList pieces = token.split(u'/', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? token : pieces.last();
}

YamlNode stringList(const QStringList &texts)
{
    YamlNode list = YamlNode::sequence();
    for (const QString &text : texts)
        list.append(YamlNode::string(text));
    return list;
}

using Policy = RemoteAccessPolicyStore::Policy;

Result<Policy> decodePolicy(const YamlNode &root)
{
    auto capabilityNames = YamlCoder::requireStringList(root, QStringLiteral("allowedCapabilities"), {});
    if (!capabilityNames)
        return capabilityNames.error();
    auto words = YamlCoder::requireStringList(root, QStringLiteral("blockedWords"), {});
    if (!words)
        return words.error();
    Policy policy;
    for (const QString &name : std::as_const(*capabilityNames)) {
        if (auto capability = remoteCapabilityFromRawValue(name))
            policy.allowedCapabilities.insert(*capability);
    }
    policy.blockedWords = *words;
    return policy;
}

// The allowed capabilities in declaration order, then the words.
Result<QByteArray> encodePolicy(const Policy &policy)
{
    QStringList capabilities;
    for (RemoteCapability capability : allRemoteCapabilities()) {
        if (policy.allowedCapabilities.count(capability) > 0)
            capabilities.append(rawValue(capability));
    }
    YamlNode root = YamlNode::mapping();
    root.insert(QStringLiteral("allowedCapabilities"), stringList(capabilities));
    root.insert(QStringLiteral("blockedWords"), stringList(policy.blockedWords));
    return YamlCoder::encode(root);
}

} // namespace

RemoteAccessPolicyStore &RemoteAccessPolicyStore::shared()
{
    static RemoteAccessPolicyStore store;
    return store;
}

RemoteAccessPolicyStore::RemoteAccessPolicyStore(const QString &folder)
    : file_(fileOptions(folder), {decodePolicy, encodePolicy})
{
    file_.load([this](Policy &&policy) {
        std::lock_guard guard(lock);
        allowedCapabilities = std::move(policy.allowedCapabilities);
        blockedWords = std::move(policy.blockedWords);
    });
}

std::optional<QString> RemoteAccessPolicyStore::checkRemoteCommand(const QString &command, RemoteCapability capability)
{
    bool allowed = false;
    {
        std::lock_guard guard(lock);
        allowed = allowedCapabilities.count(capability) > 0;
    }
    if (!allowed)
        return platform::localized(QStringLiteral("error.remote.capability.denied"));
    if (auto word = findBlockedWord(command))
        return platform::localizedFormat(QStringLiteral("error.remote.blocked.word"), *word);
    return std::nullopt;
}

std::optional<QString> RemoteAccessPolicyStore::findBlockedWord(const QString &command)
{
    QStringList words;
    {
        std::lock_guard guard(lock);
        words = blockedWords;
    }
    if (words.isEmpty())
        return std::nullopt;

    QStringList tokens = tokenizeCommand(command);
    QStringList lastComponents;
    for (QString &token : tokens) {
        token = token.toLower();
        lastComponents.append(lastComponent(token));
    }
    for (const QString &word : std::as_const(words)) {
        if (word.isEmpty())
            continue;
        const QString lowered = word.toLower();
        if (tokens.contains(lowered) || lastComponents.contains(lowered))
            return word;
    }
    return std::nullopt;
}

QStringList RemoteAccessPolicyStore::tokenizeCommand(const QString &command)
{
    QStringList words;
    QString current;
    bool inSingle = false;
    bool inDouble = false;
    bool escaping = false;
    for (const QChar c : command) {
        if (escaping) {
            current.append(c);
            escaping = false;
        } else if (c == u'\\' && !inSingle) {
            escaping = true;
        } else if (c == u'\'' && !inDouble) {
            inSingle = !inSingle;
        } else if (c == u'"' && !inSingle) {
            inDouble = !inDouble;
        } else if (isSeparator(c) && !inSingle && !inDouble) {
            if (!current.isEmpty()) {
                words.append(current);
                current.clear();
            }
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        words.append(current);
    return words;
}

void RemoteAccessPolicyStore::addBlockedWord(const QString &word)
{
    const QString trimmed = word.trimmed();
    if (trimmed.isEmpty())
        return;
    {
        std::lock_guard guard(lock);
        if (!blockedWords.contains(trimmed))
            blockedWords.append(trimmed);
    }
    savePolicy();
}

void RemoteAccessPolicyStore::savePolicy()
{
    file_.save([this] {
        std::lock_guard guard(lock);
        return Policy{allowedCapabilities, blockedWords};
    });
}

} // namespace vazu
