/*
 * Finds once per line where the writer's nick ends and keeps only that length, so nick and text
 * are cut from the raw line on demand.
 */
#include "chat/ChatLine.h"

#include "store/Cp1250.h"

#include <QStringList>

namespace chat {

namespace {
constexpr QLatin1StringView Separator(": ");
}

ChatLine::ChatLine(const QString &raw, const QString &ownNick) : m_raw(raw)
{
    // Own lines are told by the whole nick, which may itself hold ": ".
    if (!ownNick.isEmpty() && raw.size() > ownNick.size() && raw.startsWith(ownNick)
        && QStringView(raw).mid(ownNick.size()).startsWith(Separator)) {
        // For the nick "a: b" the line "a: b: hi" gives length 4, where the first separator would
        // give 1.
        m_own = true;
        m_nickLength = ownNick.size();
        return;
    }
    // No separator (-1) and one at the very start (0) both mean no writer.
    const qsizetype split = raw.indexOf(Separator);
    m_nickLength = split > 0 ? split : 0;
}

ChatLines chatLines(const QStringList &raw, const QString &ownNick)
{
    ChatLines lines;
    lines.reserve(raw.size());
    for (const QString &line : raw)
        lines.append(ChatLine(line, ownNick));
    return lines;
}

QStringList rawTexts(const ChatLines &lines)
{
    QStringList texts;
    texts.reserve(lines.size());
    for (const ChatLine &line : lines)
        texts.append(line.raw());
    return texts;
}

QString nickAsShared(const QString &typed) { return store::cp1250::normalized(typed); }

} // namespace chat
