#pragma once

class QLineEdit;
class QWidget;
class StatusBar;
namespace chat {
class ChatRoom;
}

// The main window as the windows it owns see it, so that they need not know its class.
class ChatWindow {
public:
    virtual QWidget *widget() = 0;
    virtual QLineEdit *entryField() = 0; // Tekst
    virtual StatusBar *statusBar() = 0;  // Info
    virtual chat::ChatRoom &chatRoom() = 0;

protected:
    ~ChatWindow() = default;
};
