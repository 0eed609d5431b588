#include "stores/TextMatching.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace vazu {

namespace {

bool isAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() > 0x7f)
            return false;
    }
    return true;
}

QStringList graphemes(const QString &text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start)
            out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}

} // namespace

bool hasCharacterPrefix(const QString &text, const QString &prefix)
{
    if (isAscii(text) && isAscii(prefix)) {
        if (!text.startsWith(prefix))
            return false;
        // "\r\n" is one character: a prefix may not end between the two.
        return prefix.isEmpty() || text.size() == prefix.size()
               || !(prefix.back() == u'\r' && text.at(prefix.size()) == u'\n');
    }
    const QStringList whole = graphemes(text.normalized(QString::NormalizationForm_C));
    const QStringList head = graphemes(prefix.normalized(QString::NormalizationForm_C));
    if (head.size() > whole.size())
        return false;
    for (qsizetype i = 0; i < head.size(); ++i) {
        if (whole.at(i) != head.at(i))
            return false;
    }
    return true;
}

bool isSubsequence(const QString &query, const QString &text)
{
    if (query.isEmpty())
        return true;
    if (isAscii(query) && isAscii(text) && !text.contains(u'\r')) {
        qsizetype position = 0;
        for (QChar c : text) {
            if (c == query.at(position) && ++position == query.size())
                return true;
        }
        return false;
    }
    const QStringList wanted = graphemes(query.normalized(QString::NormalizationForm_C));
    const QStringList characters = graphemes(text.normalized(QString::NormalizationForm_C));
    qsizetype position = 0;
    for (const QString &character : characters) {
        if (position < wanted.size() && character == wanted.at(position))
            ++position;
    }
    return position >= wanted.size();
}

} // namespace vazu
