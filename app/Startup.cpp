#include "app/Startup.h"

#include "app/Attention.h"
#include "app/ChatAnnouncer.h"
#include "app/DesktopPalette.h"
#include "app/HistoryRecorder.h"
#include "app/MainWindow.h"
#include "app/MessageComposer.h"
#include "app/TrayIcon.h"
#include "forms/HistoryWindow.h"
#include "forms/kodAdd.h"
#include "forms/kodMessage.h"
#include "forms/kodOdzywki.h"
#include "forms/kodSet.h"
#include "history/HistoryStore.h"
#include "platform/Settings.h"
#include "platform/SignalWatcher.h"
#include "widgets/AccessibleNames.h"
#include "widgets/Announcer.h"
#include "widgets/ConversationView.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/Fonts.h"

#include <QApplication>
#include <QIcon>
#include <QListWidget>
#include <QPointer>

namespace {

// The task bar and the window frame pick the size they need; at scale 2 the 32-pixel picture
// alone would be blown up.
QIcon programIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/czatowik.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/icons/czatowik-256.png"), QSize(256, 256));
    return icon;
}

} // namespace

Startup::Startup(std::unique_ptr<attention::Notifier> notifier)
{
    // Every window's default face; a window or control that names its own keeps it.
    QApplication::setFont(Fonts::msSansSerif(11));
    QApplication::setWindowIcon(programIcon());

    m_main = std::make_unique<MainWindow>();
    MainWindow *const main = m_main.get();
    main->show();

    // The others belong to the main window: they stay over it and go with it.
    m_settings = new TfmSet(m_room, main);
    m_settings->show();

    auto *message = new TfmMessage(main);
    auto *retorts = new TfmOdzywki(main);
    auto *tools = new TfmAdd(main);
    for (QWidget *window :
         {static_cast<QWidget *>(message), static_cast<QWidget *>(retorts), static_cast<QWidget *>(tools)}) {
        window->setAttribute(Qt::WA_QuitOnClose, false);
        window->hide();
    }
    QObject::connect(retorts, &TfmOdzywki::retortChosen, &main->composer(), &MessageComposer::putText);
    main->setAccessoryWindows(retorts, tools, message);

    wireChat();
    wireDesktop(std::move(notifier));
}

Startup::~Startup()
{
    m_signals.reset();
    m_main.reset();
}

void Startup::wireChat()
{
    MainWindow *const main = m_main.get();
    chat::ChatRoom *const room = &m_room;
    // The join: the nick goes into the main window once its checks pass; once complete, the polls
    // start and the main window takes the focus.
    QObject::connect(m_settings, &TfmSet::joined, main, &MainWindow::showJoined);
    // The window shows a long conversation from its end; the rest fills in above.
    room->setEndFirst(true);
    QObject::connect(m_settings, &TfmSet::entered, room, &chat::ChatRoom::start);
    QObject::connect(m_settings, &TfmSet::entered, main, [main, room] {
        if (room->fillingEarlier())
            main->awaitEarlierLines();
    });
    QObject::connect(m_settings, &TfmSet::entered, main, &MainWindow::enterChat);

    // A send starts at the composer and is written on the chat object's thread.
    MessageComposer *const composer = &main->composer();
    QObject::connect(composer, &MessageComposer::sendRequested, room, &chat::ChatRoom::sendInBackground);
    QObject::connect(room, &chat::ChatRoom::sendFinished, composer, &MessageComposer::sendFinished);

    // Lines from the other copies reach the screen, then the history and the screen reader.
    QObject::connect(room, &chat::ChatRoom::linesArrived, main, &MainWindow::showLines);
    QObject::connect(room, &chat::ChatRoom::usersChanged, main, &MainWindow::showUsers);
    QObject::connect(room, &chat::ChatRoom::failed, main, &MainWindow::reportPollFailure);
    QObject::connect(room, &chat::ChatRoom::joinNoticed, main, &MainWindow::showJoinNotice);
    m_history = new HistoryRecorder(m_room, main);
    QObject::connect(room, &chat::ChatRoom::linesArrived, m_history, &HistoryRecorder::record);
    QObject::connect(room, &chat::ChatRoom::earlierLinesArrived, main, &MainWindow::showEarlierLines);
    QObject::connect(room, &chat::ChatRoom::earlierLinesArrived, m_history, &HistoryRecorder::recordEarlier);
    QObject::connect(room, &chat::ChatRoom::earlierLinesComplete, main, &MainWindow::earlierLinesComplete);
    QObject::connect(room, &chat::ChatRoom::earlierLinesComplete, m_history, &HistoryRecorder::earlierComplete);

    QObject::connect(main, &MainWindow::closing, room, &chat::ChatRoom::leave);
}

void Startup::wireDesktop(std::unique_ptr<attention::Notifier> notifier)
{
    MainWindow *const main = m_main.get();

    // Asks for attention to other users' lines once they are on screen.
    auto *attention = new Attention(main, std::move(notifier));
    attention->setSound(MessageSound::desktop());
    QObject::connect(main, &MainWindow::linesShown, attention, &Attention::linesArrived);
    QObject::connect(m_settings, &TfmSet::joined, attention, &Attention::setOwnNick);

    // The status icon comes with the join and counts what the window has not shown in front.
    main->setTrayAvailable(TrayIcon::available());
    auto *tray = new TrayIcon(main);
    QObject::connect(m_settings, &TfmSet::entered, tray, [tray, main] {
        tray->show();
        main->setTrayShown(tray->isShown());
    });
    QObject::connect(attention, &Attention::unseenChanged, tray, &TrayIcon::setUnseen);
    QObject::connect(tray, &TrayIcon::showWindowRequested, attention, [attention] { attention->bringBack(); });
    QObject::connect(tray, &TrayIcon::leaveRequested, main, &MainWindow::closeForGood);

    auto *announcer = new ChatAnnouncer(main->conversationView(), main->usersList(), main);
    QObject::connect(&m_room, &chat::ChatRoom::linesArrived, announcer, &ChatAnnouncer::linesArrived);
    QObject::connect(&m_room, &chat::ChatRoom::usersChanged, announcer, &ChatAnnouncer::usersChanged);
    Announcer::installConversationText();

    // The history window is made when first asked for, and kept.
    // It marks calls by the nick joined with, as the conversation does.
    auto calledName = std::make_shared<QString>();
    QObject::connect(m_settings, &TfmSet::joined, main, [calledName](const QString &nick) { *calledName = nick; });
    QObject::connect(main, &MainWindow::historyRequested, main,
                     [main, calledName, window = QPointer<HistoryWindow>()]() mutable {
        ErrorDisplay::guarded([&] {
            if (!window)
                window = new HistoryWindow(history::HistoryStore::defaultDir(), Settings::historyEnabled(), main);
            window->setCalledName(*calledName);
            window->show();
            window->refresh();
            window->raise();
            window->activateWindow();
        });
    });

    // Named colours follow the desktop: when its palette changes, the main window paints them anew.
    QObject::connect(new DesktopPalette(main), &DesktopPalette::changed, main, &MainWindow::followDesktopPalette);
    AccessibleNames::applyToEveryWindow(main);
}

bool Startup::waitForHistory() const { return m_history->flush(); }

void Startup::leaveOnTermination()
{
    if (m_signals)
        return;
    m_signals = std::make_unique<platform::SignalWatcher>();
    MainWindow *const main = m_main.get();
    // A close runs the leave procedure and ends the program, with a modal window open too.
    QObject::connect(m_signals.get(), &platform::SignalWatcher::terminationRequested, main,
                     [main] { main->closeForGood(); });
    auto *app = qGuiApp;
    chat::ChatRoom *const room = &m_room;
    QObject::connect(
        app, &QGuiApplication::commitDataRequest, main, [room] { room->leave(); }, Qt::DirectConnection);
    QObject::connect(app, &QCoreApplication::aboutToQuit, main, [room] { room->leave(); });
}
