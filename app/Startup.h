#pragma once

#include "app/Attention.h"
#include "chat/ChatRoom.h"

#include <memory>

class TMainForm;
class TfmSet;
class TfmMessage;
class TfmOdzywki;
class TfmAdd;
namespace platform {
class SignalWatcher;
}

// The owner of the copy's part in the chat and of its five windows, created in their fixed order
// and kept until the end: the main window (shown), the settings window (shown over it) and the
// three accessory windows (hidden). Each window gets what it needs and tells the others by
// signals, which are wired here. Destroying the object destroys the windows, then the chat object.
class Startup {
public:
    // notifier: where notices of other users' lines go; the desktop's notifications when null.
    explicit Startup(std::unique_ptr<attention::Notifier> notifier = nullptr);
    ~Startup();
    Startup(const Startup &) = delete;
    Startup &operator=(const Startup &) = delete;

    chat::ChatRoom &room() { return m_room; }
    TMainForm &mainWindow() { return *m_main; }
    TfmSet &settingsWindow() { return *m_settings; }

    // SIGINT, SIGTERM, SIGHUP and the end of the desktop session take this copy out of the chat
    // as a close of the main window does (the leave procedure runs once, whatever comes first).
    void leaveOnTermination();

private:
    chat::ChatRoom m_room; // declared first: it outlives the windows that refer to it
    std::unique_ptr<TMainForm> m_main;
    TfmSet *m_settings = nullptr; // the others belong to the main window
    std::unique_ptr<platform::SignalWatcher> m_signals;
};
