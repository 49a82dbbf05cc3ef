/*
 * Folds the needle and the line by the same rules, then runs a plain substring search on the
 * results. The needle is folded once, at construction, and each line when it is searched. Finding
 * whole words filters the plain matches, and finding a nick filters those again by where the
 * speech begins.
 */
#include "widgets/TextMatch.h"

namespace textmatch {
namespace {

// The letter without its marks: "ą" gives "a", "Ż" gives "Z". "ł" has no decomposition of its
// own, but people type it as "l".
QChar withoutMarks(QChar c)
{
    if (c == QChar(0x0142))
        return QLatin1Char('l');
    if (c == QChar(0x0141))
        return QLatin1Char('L');
    if (c.decompositionTag() == QChar::Canonical) {
        const QString parts = c.decomposition();
        if (!parts.isEmpty() && !parts.at(0).isSurrogate())
            return parts.at(0);
    }
    return c;
}

} // namespace

Matcher::Matcher(const QString &needle, Options options) : m_options(options)
{
    bool marks = false;
    for (const QChar c : needle)
        marks = marks || withoutMarks(c) != c;
    // One marked letter makes marks count for the whole needle, so "żolw" does not find "żółw".
    // This must be settled before folded() runs, because it reads the flag.
    m_ignoreMarks = !marks;
    m_needle = folded(needle);
}

QString Matcher::folded(const QString &text) const
{
    QString out = text;
    for (QChar &c : out) {
        if (m_ignoreMarks)
            c = withoutMarks(c);
        if (!m_options.matchCase)
            c = c.toCaseFolded();
    }
    return out;
}

QList<int> Matcher::find(const QString &line) const
{
    QList<int> starts;
    // An empty needle matches without advancing the position, so the loop below would never end.
    if (m_needle.isEmpty())
        return starts;
    const QString haystack = folded(line);
    for (qsizetype at = haystack.indexOf(m_needle); at >= 0; at = haystack.indexOf(m_needle, at + m_needle.size()))
        starts.append(int(at));
    return starts;
}

bool Matcher::contains(const QString &line) const { return !m_needle.isEmpty() && folded(line).contains(m_needle); }

QList<int> Matcher::findWords(const QString &line) const
{
    QList<int> words = find(line);
    // Looks at the original line, and positions outside it count as word edges. An underscore
    // joins words, so "jan" is not found in "jan_k".
    const auto wordCharacter = [&](qsizetype at) {
        return at >= 0 && at < line.size() && (line.at(at).isLetterOrNumber() || line.at(at) == QLatin1Char('_'));
    };
    words.removeIf([&](int start) { return wordCharacter(start - 1) || wordCharacter(start + m_needle.size()); });
    return words;
}

QList<int> namings(const QString &line, const QString &nick)
{
    if (nick.trimmed().isEmpty())
        return {};
    const qsizetype said = line.indexOf(QLatin1String(": "));
    // One's own line says nothing to oneself.
    if (said >= 0 && line.left(said) == nick)
        return {};
    QList<int> starts = Matcher(nick).findWords(line);
    // In "Ola: hej Jan" the separator is at 3, so mentions count from 5 and "Jan" at 9 stays. A
    // line without ": " is searched whole.
    const qsizetype from = said < 0 ? 0 : said + 2;
    starts.removeIf([&](int start) { return start < from; });
    return starts;
}

bool callsByName(const QString &line, const QString &nick) { return !namings(line, nick).isEmpty(); }

} // namespace textmatch
