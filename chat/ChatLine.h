#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <algorithm>

namespace chat {

// One line of the conversation as the front ends receive it: the raw text the view shows, split
// once here into who wrote it and what, and marked when this copy wrote it. Nothing above the
// chat layer parses a line again.
class ChatLine {
public:
    ChatLine() = default;
    // ownNick: the nick this copy joined with, as the shared files hold it; empty owns nothing.
    ChatLine(const QString &raw, const QString &ownNick);

    const QString &raw() const { return m_raw; }
    // The nick before the first ": ", or this copy's own nick on its own lines; empty when the
    // line has no writer (the banner, a stray line).
    QString nick() const { return m_raw.left(m_nickLength); }
    // What follows "nick: "; the whole line when it has no writer.
    QString text() const { return m_nickLength > 0 ? m_raw.mid(m_nickLength + 2) : m_raw; }
    bool own() const { return m_own; }
    // Nothing but white space; asked of every line of a long join, so it copies nothing.
    bool blank() const
    {
        return std::all_of(m_raw.cbegin(), m_raw.cend(), [](QChar c) { return c.isSpace(); });
    }

    bool operator==(const ChatLine &) const = default;

private:
    QString m_raw;
    qsizetype m_nickLength = 0;
    bool m_own = false;
};

using ChatLines = QList<ChatLine>;

// Lines as given, parsed for the copy that joined as ownNick.
ChatLines chatLines(const QStringList &raw, const QString &ownNick);
// The raw texts alone, as a view or a history keeps them.
QStringList rawTexts(const ChatLines &lines);

// The nick as the shared files will hold it, and as the other copies read it back: characters
// the files cannot hold become '?'.
QString nickAsShared(const QString &typed);

} // namespace chat

Q_DECLARE_METATYPE(chat::ChatLine)
