#include "app/DesktopExtras.h"

#include "chat/ChatRoom.h"
#include "forms/HistoryWindow.h"
#include "history/KeeperThread.h"
#include "platform/Settings.h"
#include "widgets/AccessibleNames.h"
#include "widgets/Announcer.h"
#include "widgets/ConversationView.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/FindBar.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QShortcut>

#include <memory>

namespace DesktopExtras {
namespace {

// The history of this run. It starts with the first lines, once joined: until then the program
// touches no file of its own. The files are written on a thread of their own; the time a line
// arrived is taken here, as it reaches the window.
class HistoryHookup : public QObject {
public:
    HistoryHookup(QObject *parent, chat::ChatRoom &room) : QObject(parent), m_room(room)
    {
        setObjectName(QStringLiteral("HistoryHookup"));
        connect(&room, &chat::ChatRoom::linesArrived, this, &HistoryHookup::shown);
    }

    bool flush() const { return !m_keeper || m_keeper->flush(); }

private:
    void shown(const chat::ChatLines &lines)
    {
        const QDateTime arrived = QDateTime::currentDateTime();
        ErrorDisplay::guarded([&] {
            if (!m_keeper) {
                m_keeper = std::make_unique<history::KeeperThread>();
                m_keeper->start(history::HistoryStore::defaultDir(),
                                history::Options{Settings::historyEnabled(), Settings::historyDays()},
                                m_room.serverDir(), arrived);
            }
            m_keeper->shown(chat::rawTexts(lines), arrived);
        });
    }

    chat::ChatRoom &m_room;
    std::unique_ptr<history::KeeperThread> m_keeper;
};

QMenu *menuTitled(QWidget *window, const QString &title)
{
    for (QMenu *menu : window->findChildren<QMenu *>()) {
        if (menu->title() == title)
            return menu;
    }
    return nullptr;
}

void addHistoryWindow(QWidget *mainWindow)
{
    QMenu *extras = menuTitled(mainWindow, QStringLiteral("Dodatki"));
    if (!extras)
        return;
    auto *item = new QAction(QStringLiteral("Historia rozmów..."), mainWindow);
    item->setObjectName(QStringLiteral("Historiarozmow1"));
    extras->addAction(item);
    QObject::connect(item, &QAction::triggered, mainWindow, [mainWindow] {
        ErrorDisplay::guarded([&] {
            auto *window = mainWindow->findChild<HistoryWindow *>();
            if (!window)
                window = new HistoryWindow(history::HistoryStore::defaultDir(), Settings::historyEnabled(), mainWindow);
            window->show();
            window->refresh();
            window->raise();
            window->activateWindow();
        });
    });
}

void addFindBar(QWidget *mainWindow, chat::ChatRoom &room)
{
    auto *view = mainWindow->findChild<ConversationView *>(QStringLiteral("Dialog"));
    if (!view)
        return;
    auto *bar = new FindBar(view);
    auto *shortcut = new QShortcut(QKeySequence::Find, mainWindow);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, bar, &FindBar::open);
    QObject::connect(&room, &chat::ChatRoom::linesArrived, bar, &FindBar::linesAdded);
}

QString joinedNames(const QStringList &nicks) { return nicks.join(QStringLiteral(", ")); }

// New lines from others and changes of who is present are said aloud; one's own lines are not.
void addAnnouncements(QWidget *mainWindow, chat::ChatRoom &room)
{
    QPointer<ConversationView> view = mainWindow->findChild<ConversationView *>(QStringLiteral("Dialog"));
    QPointer<QListWidget> users = mainWindow->findChild<QListWidget *>(QStringLiteral("Users"));
    QObject::connect(&room, &chat::ChatRoom::linesArrived, mainWindow, [view](const chat::ChatLines &lines) {
        QStringList others;
        for (const chat::ChatLine &line : lines) {
            if (!line.blank() && !line.own())
                others << line.raw();
        }
        // A joining copy gets the whole conversation at once: only its end is worth saying.
        if (others.size() > 3)
            others = others.mid(others.size() - 3);
        if (view && !others.isEmpty())
            Announcer::announce(view, others.join(QLatin1Char('\n')));
    });
    auto present = std::make_shared<std::optional<QStringList>>();
    QObject::connect(&room, &chat::ChatRoom::usersChanged, mainWindow, [users, present](const QStringList &now) {
        if (!present->has_value()) {
            *present = now; // the list as found on joining is no news
            return;
        }
        QStringList came, went;
        for (const QString &nick : now)
            if (!(*present)->contains(nick))
                came << nick;
        for (const QString &nick : **present)
            if (!now.contains(nick))
                went << nick;
        *present = now;
        QStringList said;
        if (!came.isEmpty())
            said << QStringLiteral("Dołącza: %1.").arg(joinedNames(came));
        if (!went.isEmpty())
            said << QStringLiteral("Wychodzi: %1.").arg(joinedNames(went));
        if (users && !said.isEmpty())
            Announcer::announce(users, said.join(QLatin1Char(' ')));
    });
}

} // namespace

bool waitForHistory(QWidget *mainWindow)
{
    const auto *hookup = dynamic_cast<const HistoryHookup *>(
        mainWindow->findChild<QObject *>(QStringLiteral("HistoryHookup"), Qt::FindDirectChildrenOnly));
    return !hookup || hookup->flush();
}

void install(QWidget *mainWindow, chat::ChatRoom &room)
{
    // The task bar and the window frame pick the size they need; at scale 2 the 32-pixel picture
    // alone would be blown up.
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/czatowik.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/icons/czatowik-256.png"), QSize(256, 256));
    QApplication::setWindowIcon(icon);

    new HistoryHookup(mainWindow, room);
    addHistoryWindow(mainWindow);
    addFindBar(mainWindow, room);
    addAnnouncements(mainWindow, room);
    Announcer::installConversationText();
    AccessibleNames::applyToEveryWindow(mainWindow);
}

} // namespace DesktopExtras
