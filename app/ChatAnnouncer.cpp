#include "app/ChatAnnouncer.h"

#include "widgets/Announcer.h"

#include <QWidget>

namespace {

constexpr qsizetype LinesSaid = 3;

QString joinedNames(const QStringList &nicks) { return nicks.join(QStringLiteral(", ")); }

} // namespace

ChatAnnouncer::ChatAnnouncer(QWidget *conversation, QWidget *users, QObject *parent)
    : QObject(parent), m_conversation(conversation), m_users(users)
{
}

void ChatAnnouncer::linesArrived(const chat::ChatLines &lines)
{
    // A joining copy gets the whole conversation at once: only its end is worth saying, so the
    // lines are looked at from the end.
    QStringList others;
    for (auto line = lines.crbegin(); line != lines.crend() && others.size() < LinesSaid; ++line) {
        if (!line->blank() && !line->own())
            others.prepend(line->raw());
    }
    if (m_conversation && !others.isEmpty())
        Announcer::announce(m_conversation, others.join(QLatin1Char('\n')));
}

void ChatAnnouncer::usersChanged(const QStringList &now)
{
    if (!m_present) {
        m_present = now; // the list as found on joining is no news
        return;
    }
    QStringList came, went;
    for (const QString &nick : now)
        if (!m_present->contains(nick))
            came << nick;
    for (const QString &nick : std::as_const(*m_present))
        if (!now.contains(nick))
            went << nick;
    m_present = now;
    QStringList said;
    if (!came.isEmpty())
        said << QStringLiteral("Dołącza: %1.").arg(joinedNames(came));
    if (!went.isEmpty())
        said << QStringLiteral("Wychodzi: %1.").arg(joinedNames(went));
    if (m_users && !said.isEmpty())
        Announcer::announce(m_users, said.join(QLatin1Char(' ')));
}
