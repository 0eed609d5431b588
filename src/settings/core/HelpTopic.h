#pragma once

// HelpTopic: the help window's eight topics, in sidebar order, and the one
// table of their pages. The same table gives each page's elements and the
// search corpus (the localisation keys the page shows, in page order; key
// caps and code blocks are literal and not searched).
//
//     for (HelpTopic t : allHelpTopics) addRow(title(t), symbolName(t));
//     for (const HelpElement &e : pageElements(HelpTopic::aliases, context)) ...
//     filteredTopics("  SUDO ")                     -> { sudo }
//     snippet(HelpTopic::remote, "pairing code")    -> "…the host shows a pairing code in a…"
//
// Every call looks the texts up afresh (nothing is cached). Main thread or
// any thread: the functions only read the string tables.

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace vazu::settings::core {

enum class HelpTopic { overview, shortcuts, tips, session, sudo, aliases, appearance, remote };

inline constexpr std::array<HelpTopic, 8> allHelpTopics{HelpTopic::overview,   HelpTopic::shortcuts, HelpTopic::tips,
                                                        HelpTopic::session,    HelpTopic::sudo,      HelpTopic::aliases,
                                                        HelpTopic::appearance, HelpTopic::remote};

QString rawValue(HelpTopic topic);
QString titleKey(HelpTopic topic);
QString title(HelpTopic topic);
// A freedesktop icon name, with a bundled fallback of the same name.
QString symbolName(HelpTopic topic);

struct HelpElement {
    enum class Kind { heading, paragraph, bullet, keyRow, code };
    Kind kind;
    // The localisation key of a heading, paragraph, bullet or key row's
    // description; empty for code.
    QString key;
    // The key cap of a key row, or the code text.
    QString literal;
};

// What the pages show of this machine: the launcher's hot key as the user
// set it and the real file of the aliases.
struct HelpContext {
    QString toggleShortcut = QStringLiteral("Ctrl+Alt+R");
    QString aliasesFile = QStringLiteral("~/.local/share/Zendarlowe-Vazu/aliases.yml");
};

QList<HelpElement> pageElements(HelpTopic topic, const HelpContext &context = {});
// The keys of the page's headings, paragraphs, bullets and key rows.
QStringList corpusKeys(HelpTopic topic);
// Their texts, in order, joined by one space.
QString searchText(HelpTopic topic);

// Spaces and tabs removed from both ends.
QString normalizedQuery(const QString &query);
// Every topic for a blank query; else, in order, those whose title or corpus
// contains the query, ignoring case.
QList<HelpTopic> filteredTopics(const QString &query);
// The excerpt under a listed topic: none for a blank query, a title hit or
// no hit; otherwise up to 30 characters (grapheme clusters) on each side of
// the first hit in the corpus, with "…" where the corpus goes on.
std::optional<QString> snippet(HelpTopic topic, const QString &query);
// The same over given texts.
std::optional<QString> snippetOf(const QString &title, const QString &corpus, const QString &query);

} // namespace vazu::settings::core
