#include "app/Startup.h"

#include "app/Attention.h"
#include "app/kodMainForm.h"
#include "forms/kodAdd.h"
#include "forms/kodMessage.h"
#include "forms/kodOdzywki.h"
#include "forms/kodSet.h"
#include "platform/SignalWatcher.h"
#include "widgets/Fonts.h"

#include <QApplication>

Startup::Startup(std::unique_ptr<attention::Notifier> notifier)
{
    // Every window's default face; a window or control that names its own keeps it.
    QApplication::setFont(Fonts::msSansSerif(11));

    m_main = std::make_unique<TMainForm>(m_room);
    TMainForm *const main = m_main.get();
    main->show();

    // The others belong to the main window: they stay over it and go with it.
    m_settings = new TfmSet(m_room, main);
    m_settings->show();
    QObject::connect(m_settings, &TfmSet::joined, main, &TMainForm::showJoined);
    QObject::connect(m_settings, &TfmSet::entered, main, &TMainForm::enterChat);

    auto *message = new TfmMessage(main);
    auto *retorts = new TfmOdzywki(main);
    auto *tools = new TfmAdd(main);
    for (QWidget *window :
         {static_cast<QWidget *>(message), static_cast<QWidget *>(retorts), static_cast<QWidget *>(tools)}) {
        window->setAttribute(Qt::WA_QuitOnClose, false);
        window->hide();
    }
    QObject::connect(retorts, &TfmOdzywki::retortChosen, main, &TMainForm::putRetort);
    main->setAccessoryWindows(retorts, tools, message);

    // Asks for attention to other users' lines once they are on screen.
    auto *attention = new Attention(main, std::move(notifier));
    QObject::connect(main, &TMainForm::linesAppended, attention, &Attention::linesArrived);
}

Startup::~Startup()
{
    m_signals.reset();
    m_main.reset();
}

void Startup::leaveOnTermination()
{
    if (m_signals)
        return;
    m_signals = std::make_unique<platform::SignalWatcher>();
    TMainForm *const main = m_main.get();
    // A close runs the leave procedure and ends the program, with a modal window open too.
    QObject::connect(m_signals.get(), &platform::SignalWatcher::terminationRequested, main, [main] { main->close(); });
    auto *app = qGuiApp;
    chat::ChatRoom *const room = &m_room;
    QObject::connect(
        app, &QGuiApplication::commitDataRequest, main, [room] { room->leave(); }, Qt::DirectConnection);
    QObject::connect(app, &QCoreApplication::aboutToQuit, main, [room] { room->leave(); });
}
