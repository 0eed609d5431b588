#include "settings/core/HelpTopic.h"

#include "settings/core/EditorValidation.h"

#include "platform/Localization.h"

#include <QTextBoundaryFinder>

#include <vector>

namespace vazu::settings::core {

namespace {
using Kind = HelpElement::Kind;

HelpElement P(const char *key)
{
    return {Kind::paragraph, QString::fromLatin1(key), {}};
}
HelpElement H(const char *key)
{
    return {Kind::heading, QString::fromLatin1(key), {}};
}
HelpElement B(const char *key)
{
    return {Kind::bullet, QString::fromLatin1(key), {}};
}
HelpElement K(const QString &keys, const char *key)
{
    return {Kind::keyRow, QString::fromLatin1(key), keys};
}
HelpElement C(const QString &code)
{
    return {Kind::code, {}, code};
}

// Key caps of the program's Ctrl shortcuts (the hot key comes from the
// context).
QList<HelpElement> windowKeys(const HelpContext &context, bool withHideAndQuit)
{
    QList<HelpElement> keys{
        K(context.toggleShortcut, "help.shortcut.toggle"), K(QStringLiteral("Ctrl+N"), "help.shortcut.new"),
        K(QStringLiteral("Ctrl+H"), "help.shortcut.history"), K(QStringLiteral("Ctrl+R"), "help.shortcut.rerun"),
        K(QStringLiteral("Ctrl+,"), "help.shortcut.settings")};
    if (withHideAndQuit) {
        keys << K(QStringLiteral("Ctrl+W"), "help.shortcut.hide") << K(QStringLiteral("Ctrl+Q"), "help.shortcut.quit");
    }
    return keys;
}

QList<HelpElement> inputKeys()
{
    return {K(QStringLiteral("Enter"), "help.shortcut.enter"),
            K(QStringLiteral("Shift+Enter"), "help.shortcut.newline"),
            K(QStringLiteral("Tab"), "help.shortcut.complete"), K(QStringLiteral("↑ ↓"), "help.shortcut.navigate")};
}
} // namespace

QString rawValue(HelpTopic topic)
{
    static const char *const names[] = {"overview", "shortcuts", "tips",       "session",
                                        "sudo",     "aliases",   "appearance", "remote"};
    return QString::fromLatin1(names[static_cast<int>(topic)]);
}

QString titleKey(HelpTopic topic)
{
    return QStringLiteral("help.topic.") + rawValue(topic);
}

QString title(HelpTopic topic)
{
    return platform::localized(titleKey(topic));
}

QString symbolName(HelpTopic topic)
{
    switch (topic) {
    case HelpTopic::overview:
        return QStringLiteral("help-contents");
    case HelpTopic::shortcuts:
        return QStringLiteral("input-keyboard");
    case HelpTopic::tips:
        return QStringLiteral("dialog-information");
    case HelpTopic::session:
        return QStringLiteral("utilities-terminal");
    case HelpTopic::sudo:
        return QStringLiteral("security-high");
    case HelpTopic::aliases:
        return QStringLiteral("tools-wizard");
    case HelpTopic::appearance:
        return QStringLiteral("preferences-desktop-theme");
    case HelpTopic::remote:
        return QStringLiteral("network-server");
    }
    return {};
}

QList<HelpElement> pageElements(HelpTopic topic, const HelpContext &context)
{
    switch (topic) {
    case HelpTopic::overview:
        return QList<HelpElement>{P("help.overview.p1"), P("help.overview.p2"), H("help.overview.quick")}
               + windowKeys(context, false) + inputKeys();
    case HelpTopic::shortcuts:
        return QList<HelpElement>{H("help.shortcuts.global")} + windowKeys(context, true)
               + QList<HelpElement>{H("help.shortcuts.input")} + inputKeys()
               + QList<HelpElement>{P("help.shortcuts.note")};
    case HelpTopic::tips:
        return {H("help.tip.drag.title"),      P("help.tip.drag.desc"),          H("help.tip.app.title"),
                P("help.tip.app.desc"),        C(QStringLiteral("firefox-esr")), P("help.tip.app.example"),
                H("help.tip.multiline.title"), P("help.tip.multiline.desc")};
    case HelpTopic::session:
        return {P("help.session.desc"),        B("help.session.bullet1"),
                B("help.session.bullet2"),     B("help.session.bullet3"),
                H("help.session.example"),     C(QStringLiteral("cd ~/Projects\ngit status")),
                P("help.session.example.desc")};
    case HelpTopic::sudo:
        return {P("help.sudo.desc"), B("help.sudo.bullet1"), B("help.sudo.bullet2"), B("help.sudo.bullet3")};
    case HelpTopic::aliases:
        return {P("help.aliases.desc"),
                H("help.aliases.defaults"),
                C(QStringLiteral("gs    → git status\ngp    → git pull --rebase\nll    → ls -lah\n"
                                 "serve → python3 -m http.server 8000")),
                H("help.aliases.custom"),
                P("help.aliases.custom.desc"),
                C(context.aliasesFile)};
    case HelpTopic::appearance:
        return {P("help.appearance.desc"), B("help.appearance.none"), B("help.appearance.frosted"),
                B("help.appearance.liquid"), P("help.appearance.note")};
    case HelpTopic::remote:
        return {P("help.remote.desc"),
                H("help.remote.host.title"),
                P("help.remote.host.desc"),
                H("help.remote.pair.title"),
                P("help.remote.pair.desc"),
                H("help.remote.run.title"),
                P("help.remote.run.desc"),
                H("help.remote.permissions.title"),
                P("help.remote.permissions.desc"),
                H("help.remote.reconnect.title"),
                P("help.remote.reconnect.desc")};
    }
    return {};
}

QStringList corpusKeys(HelpTopic topic)
{
    QStringList keys;
    for (const HelpElement &element : pageElements(topic)) {
        if (element.kind != Kind::code)
            keys << element.key;
    }
    return keys;
}

QString searchText(HelpTopic topic)
{
    QStringList texts;
    for (const QString &key : corpusKeys(topic))
        texts << platform::localized(key);
    return texts.join(QLatin1Char(' '));
}

QString normalizedQuery(const QString &query)
{
    return trimSpacesAndTabs(query);
}

QList<HelpTopic> filteredTopics(const QString &query)
{
    const QString q = normalizedQuery(query);
    QList<HelpTopic> topics;
    for (HelpTopic topic : allHelpTopics) {
        if (q.isEmpty() || title(topic).contains(q, Qt::CaseInsensitive)
            || searchText(topic).contains(q, Qt::CaseInsensitive))
            topics << topic;
    }
    return topics;
}

std::optional<QString> snippet(HelpTopic topic, const QString &query)
{
    return snippetOf(title(topic), searchText(topic), query);
}

std::optional<QString> snippetOf(const QString &topicTitle, const QString &corpus, const QString &query)
{
    constexpr int context = 30;
    const QString q = normalizedQuery(query);
    if (q.isEmpty() || topicTitle.contains(q, Qt::CaseInsensitive))
        return std::nullopt;
    const qsizetype hit = corpus.indexOf(q, 0, Qt::CaseInsensitive);
    if (hit < 0)
        return std::nullopt;
    const qsizetype hitEnd = hit + q.size();

    // The grapheme boundaries of the corpus, from 0 to its length.
    std::vector<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, corpus);
    for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary())
        boundaries.push_back(at);
    if (boundaries.back() != corpus.size())
        boundaries.push_back(corpus.size());
    const auto last = static_cast<qsizetype>(boundaries.size()) - 1;

    // The cluster the hit starts in, and the first boundary at or after its end.
    qsizetype first = 0;
    while (first + 1 <= last && boundaries[first + 1] <= hit)
        ++first;
    qsizetype after = first;
    while (after < last && boundaries[after] < hitEnd)
        ++after;

    const qsizetype startIndex = std::max<qsizetype>(0, first - context);
    const qsizetype endIndex = std::min<qsizetype>(last, after + context);
    QString text = corpus.mid(boundaries[startIndex], boundaries[endIndex] - boundaries[startIndex]);
    if (startIndex > 0)
        text.prepend(QChar(0x2026));
    if (endIndex < last)
        text.append(QChar(0x2026));
    return text;
}

} // namespace vazu::settings::core
