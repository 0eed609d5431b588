#pragma once

#include <QHashFunctions>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

namespace vazu {

// One completion candidate: the text that replaces the last word of the
// input line, where it came from, and what the suggestion list shows beside
// it. Made by CommandSuggester, kept in CommandViewModel::suggestions, drawn
// one row each by the suggestion panel.
//
// Two candidates are equal when their text and type are; the id (fresh for
// every candidate made), subtitle, count and priority do not count.
struct Suggestion {
    // Raw values name the icons of the rows.
    enum class SuggestionType {
        workflow, // "doc.text.fill"
        alias,    // "wand.and.stars"
        history,  // "clock.arrow.circlepath"
        command,  // "terminal"
        path,     // "folder"
    };

    QUuid id;
    QString text;
    SuggestionType type = SuggestionType::command;
    std::optional<QString> subtitle;    // absent for history, command and path
    std::optional<qint64> historyCount; // history only: the use count, 0..100
    qint64 priority = 0;                // higher sorts first

    // A candidate with a new id.
    static Suggestion make(QString text, SuggestionType type, std::optional<QString> subtitle = std::nullopt,
                           std::optional<qint64> historyCount = std::nullopt, qint64 priority = 0)
    {
        return Suggestion{QUuid::createUuid(), std::move(text), type, std::move(subtitle), historyCount, priority};
    }

    static QString rawValue(SuggestionType type)
    {
        switch (type) {
        case SuggestionType::workflow:
            return QStringLiteral("doc.text.fill");
        case SuggestionType::alias:
            return QStringLiteral("wand.and.stars");
        case SuggestionType::history:
            return QStringLiteral("clock.arrow.circlepath");
        case SuggestionType::command:
            return QStringLiteral("terminal");
        case SuggestionType::path:
            return QStringLiteral("folder");
        }
        return QString();
    }

    // Exactly one of the five raw values gives its type; anything else none.
    static std::optional<SuggestionType> suggestionType(const QString &rawValue)
    {
        for (SuggestionType t : {SuggestionType::workflow, SuggestionType::alias, SuggestionType::history,
                                 SuggestionType::command, SuggestionType::path}) {
            if (Suggestion::rawValue(t) == rawValue)
                return t;
        }
        return std::nullopt;
    }

    friend bool operator==(const Suggestion &a, const Suggestion &b) { return a.text == b.text && a.type == b.type; }
};

inline size_t qHash(Suggestion::SuggestionType type, size_t seed = 0)
{
    return qHash(Suggestion::rawValue(type), seed);
}

} // namespace vazu

Q_DECLARE_METATYPE(vazu::Suggestion)
