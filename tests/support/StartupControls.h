#pragma once

// The windows that start-up owns and their controls, found as a user finds them, for tests that
// drive the whole program in-process. The test keeps the Startup; these only look through it.

#include "app/Startup.h"
#include "app/kodMainForm.h"
#include "chat/ChatRoom.h"
#include "forms/kodSet.h"
#include "tests/support/Controls.h"
#include "widgets/ConversationView.h"
#include "widgets/StatusBar.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <memory>

class StartupControls {
protected:
    // `windows` may still be empty here; it is looked through only once the test has made it.
    explicit StartupControls(const std::unique_ptr<Startup> &windows) : m_startup(windows) {}

    TMainForm &mainWindow() const { return m_startup->mainWindow(); }
    TfmSet &settings() const { return m_startup->settingsWindow(); }
    chat::ChatRoom &room() const { return m_startup->room(); }

    QLineEdit *Tekst() const { return control<QLineEdit>(mainWindow(), QStringLiteral("Tekst")); }
    QListWidget *Users() const { return control<QListWidget>(mainWindow(), QStringLiteral("Users")); }
    StatusBar *Info() const { return control<StatusBar>(mainWindow(), QStringLiteral("Info")); }
    ConversationView *Dialog() const { return control<ConversationView>(mainWindow(), QStringLiteral("Dialog")); }
    QProgressBar *Bajer1() const { return control<QProgressBar>(mainWindow(), QStringLiteral("Bajer1")); }
    QPushButton *Button1() const { return control<QPushButton>(mainWindow(), QStringLiteral("Button1")); }
    QGroupBox *GroupBox1() const { return control<QGroupBox>(settings(), QStringLiteral("GroupBox1")); }
    QLabel *Label1() const { return control<QLabel>(settings(), QStringLiteral("Label1")); }
    QLabel *Label2() const { return control<QLabel>(settings(), QStringLiteral("Label2")); }
    StatusBar *StatusBar1() const { return control<StatusBar>(settings(), QStringLiteral("StatusBar1")); }
    QLineEdit *Edit1() const { return control<QLineEdit>(settings(), QStringLiteral("Edit1")); }
    QLineEdit *Edit2() const { return control<QLineEdit>(settings(), QStringLiteral("Edit2")); }
    QPushButton *Button2() const { return control<QPushButton>(settings(), QStringLiteral("Button2")); }
    QTimer *News() const { return control<QTimer>(room(), QStringLiteral("News")); }
    QTimer *Usr() const { return control<QTimer>(room(), QStringLiteral("Usr")); }

private:
    const std::unique_ptr<Startup> &m_startup;
};
