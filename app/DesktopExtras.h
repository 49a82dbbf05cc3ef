#pragma once

class QWidget;
namespace chat {
class ChatRoom;
}

// What today's desktops expect of the chat window beyond its own behaviour: the conversation
// history kept on this machine and its window (Dodatki → Historia rozmów...), Ctrl+F in the
// conversation, names and spoken notes for screen readers, and an icon sharp at any scale.
// One call from the main window's constructor; everything finds its controls by objectName.
namespace DesktopExtras {

void install(QWidget *mainWindow, chat::ChatRoom &room);
// Returns once the history holds every line the window has shown (false after a few seconds of
// waiting on the disk). For tests: the program itself never waits on it until its end.
bool waitForHistory(QWidget *mainWindow);

} // namespace DesktopExtras
