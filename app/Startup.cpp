#include "app/Startup.h"

#include "app/kodMainForm.h"
#include "forms/kodAdd.h"
#include "forms/kodMessage.h"
#include "forms/kodOdzywki.h"
#include "forms/kodSet.h"
#include "platform/SignalWatcher.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/Fonts.h"

#include <QApplication>

Startup::Startup()
{
    // Every window's default face; a window or control that names its own keeps it.
    QApplication::setFont(Fonts::msSansSerif(11));

    new TMainForm;
    MainForm->show();

    // The others belong to the main window: they stay over it and go with it.
    new TfmSet(MainForm);
    fmSet->show();

    new TfmMessage(MainForm);
    new TfmOdzywki(MainForm);
    new TfmAdd(MainForm);
    for (QWidget *window :
         {static_cast<QWidget *>(fmMessage), static_cast<QWidget *>(fmOdzywki), static_cast<QWidget *>(fmAdd)}) {
        window->setAttribute(Qt::WA_QuitOnClose, false);
        window->hide();
    }
}

Startup::~Startup()
{
    m_signals.reset();
    // The main window takes the others with it; their references must not outlive them.
    delete MainForm;
    fmSet = nullptr;
    fmMessage = nullptr;
    fmOdzywki = nullptr;
    fmAdd = nullptr;
}

void Startup::leaveOnTermination()
{
    if (m_signals)
        return;
    m_signals = std::make_unique<platform::SignalWatcher>();
    // A close runs the leave procedure and ends the program, with a modal window open too.
    QObject::connect(m_signals.get(), &platform::SignalWatcher::terminationRequested, MainForm,
                     [] { MainForm->close(); });
    auto *app = qGuiApp;
    QObject::connect(
        app, &QGuiApplication::commitDataRequest, MainForm, [] { MainForm->chatRoom().leave(); }, Qt::DirectConnection);
    QObject::connect(app, &QCoreApplication::aboutToQuit, MainForm, [] { MainForm->chatRoom().leave(); });
}
