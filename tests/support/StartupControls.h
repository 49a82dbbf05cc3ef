#pragma once

// The windows that start-up owns and their controls, found as a user finds them, for tests that
// drive the whole program in-process. The test keeps the Startup; these only look through it.

#include "app/MainWindow.h"
#include "app/MessageComposer.h"
#include "app/Startup.h"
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

    MainWindow &mainWindow() const { return m_startup->mainWindow(); }
    TfmSet &settings() const { return m_startup->settingsWindow(); }
    chat::ChatRoom &room() const { return m_startup->room(); }

    QLineEdit *messageField() const { return control<QLineEdit>(mainWindow(), QStringLiteral("messageField")); }
    QListWidget *usersList() const { return control<QListWidget>(mainWindow(), QStringLiteral("usersList")); }
    StatusBar *statusBar() const { return control<StatusBar>(mainWindow(), QStringLiteral("statusBar")); }
    ConversationView *conversationView() const
    {
        return control<ConversationView>(mainWindow(), QStringLiteral("conversationView"));
    }
    QProgressBar *sendProgress() const { return control<QProgressBar>(mainWindow(), QStringLiteral("sendProgress")); }
    QPushButton *sendButton() const { return control<QPushButton>(mainWindow(), QStringLiteral("sendButton")); }
    QGroupBox *settingsGroup() const { return control<QGroupBox>(settings(), QStringLiteral("settingsGroup")); }
    QLabel *folderLabel() const { return control<QLabel>(settings(), QStringLiteral("folderLabel")); }
    QLabel *nickLabel() const { return control<QLabel>(settings(), QStringLiteral("nickLabel")); }
    StatusBar *joinStatus() const { return control<StatusBar>(settings(), QStringLiteral("joinStatus")); }
    QLineEdit *folderField() const { return control<QLineEdit>(settings(), QStringLiteral("folderField")); }
    QLineEdit *nickField() const { return control<QLineEdit>(settings(), QStringLiteral("nickField")); }
    QPushButton *joinButton() const { return control<QPushButton>(settings(), QStringLiteral("joinButton")); }
    QTimer *logPollTimer() const { return control<QTimer>(room(), QStringLiteral("logPollTimer")); }
    QTimer *usersPollTimer() const { return control<QTimer>(room(), QStringLiteral("usersPollTimer")); }

private:
    const std::unique_ptr<Startup> &m_startup;
};
