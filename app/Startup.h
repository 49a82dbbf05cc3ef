#pragma once

#include <memory>

namespace platform {
class SignalWatcher;
}

// The program's five windows, created in their fixed order and kept until the end: the main window
// (shown), the settings window (shown over it) and the three accessory windows (hidden). Each
// program-wide reference is set before that window's creation handler runs; an error in a creation
// handler is reported and start-up goes on. Destroying the object destroys the windows.
class Startup {
public:
    Startup();
    ~Startup();
    Startup(const Startup &) = delete;
    Startup &operator=(const Startup &) = delete;

    // SIGINT, SIGTERM, SIGHUP and the end of the desktop session take this copy out of the chat
    // as a close of the main window does (the leave procedure runs once, whatever comes first).
    void leaveOnTermination();

private:
    std::unique_ptr<platform::SignalWatcher> m_signals;
};
