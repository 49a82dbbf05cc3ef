#pragma once

#include <QList>
#include <QString>

// Finding typed text in a line as people expect: letters of any case match unless the case is
// asked for, and a word typed without Polish letters finds it with them ("zolw" finds "Żółw",
// while "żółw" finds only "żółw" and "ŻÓŁW"). Every character folds to one character, so a
// match's position and length in the folded line are those in the line itself.
namespace textmatch {

struct Options {
    bool matchCase = false;
};

class Matcher {
public:
    Matcher(const QString &needle, Options options = {});
    bool isEmpty() const { return m_needle.isEmpty(); }
    int length() const { return int(m_needle.size()); }
    // Where the needle starts in the line, left to right, matches not overlapping.
    QList<int> find(const QString &line) const;
    bool contains(const QString &line) const;
    // The matches that are whole words: no letter or digit just before or after.
    QList<int> findWords(const QString &line) const;

private:
    QString folded(const QString &text) const;

    Options m_options;
    bool m_ignoreMarks = false;
    QString m_needle;
};

// Whether a line from someone else calls `nick` by name: the nick as a word in what was said,
// matched as the find bar matches. The writer's own name before ": " does not count.
bool callsByName(const QString &line, const QString &nick);
// Where it does so: the starts of the nick's mentions in the line, each nick.size() long.
QList<int> namings(const QString &line, const QString &nick);

} // namespace textmatch
