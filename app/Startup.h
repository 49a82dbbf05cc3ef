#pragma once

#include "app/Attention.h"
#include "chat/ChatRoom.h"

#include <memory>

class HistoryRecorder;
class MainWindow;
class TfmSet;
namespace platform {
class SignalWatcher;
}

// The one place that wires the program. It owns the copy's part in the chat and its five windows,
// created in their fixed order and kept until the end: the main window (shown), the settings
// window (shown over it) and the three accessory windows (hidden); beside them the attention
// watcher, the history recorder and the announcer. None of them knows another: they are connected
// here, by signals. Destroying the object destroys the windows, then the chat object.
class Startup {
public:
    // notifier: where notices of other users' lines go; the desktop's notifications when null.
    explicit Startup(std::unique_ptr<attention::Notifier> notifier = nullptr);
    ~Startup();
    Startup(const Startup &) = delete;
    Startup &operator=(const Startup &) = delete;

    chat::ChatRoom &room() { return m_room; }
    MainWindow &mainWindow() { return *m_main; }
    TfmSet &settingsWindow() { return *m_settings; }

    // Returns once the history holds every line shown so far (false after a few seconds of waiting
    // on the disk). For tests and the benchmark: the program never waits on it until its end.
    bool waitForHistory() const;

    // SIGINT, SIGTERM, SIGHUP and the end of the desktop session take this copy out of the chat
    // as a close of the main window does (the leave procedure runs once, whatever comes first).
    void leaveOnTermination();

private:
    void wireChat();
    void wireDesktop(std::unique_ptr<attention::Notifier> notifier);

    chat::ChatRoom m_room; // declared first: it outlives the windows that refer to it
    std::unique_ptr<MainWindow> m_main;
    TfmSet *m_settings = nullptr; // the others belong to the main window
    HistoryRecorder *m_history = nullptr;
    std::unique_ptr<platform::SignalWatcher> m_signals;
};
