/*
 * Carries termination signals out of handler context through a process-wide socket pair: the
 * handler writes the signal number as one byte, and a notifier on the event loop reads it and
 * emits it.
 */
#include "platform/SignalWatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

int g_pipe[2] = {-1, -1}; // written by the async-signal handler, read on the event loop

void onSignal(int sig)
{
    const unsigned char byte = static_cast<unsigned char>(sig);
    // The write end is non-blocking, so a full buffer drops the byte instead of hanging the
    // handler.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

} // namespace

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent)
{
    // A later watcher reuses the pair; if creating it fails, the signals keep their present
    // handling.
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        if (::read(g_pipe[0], &byte, 1) == 1)
            emit terminationRequested(byte);
    });
    // Installed last, once the pair exists for the handler to write to.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

bool SignalWatcher::terminationPending() const
{
    // The byte stays in the pipe for the event loop to deliver.
    struct pollfd pending {
        g_pipe[0], POLLIN, 0
    };
    // Zero timeout: looks without waiting.
    return g_pipe[0] >= 0 && ::poll(&pending, 1, 0) == 1;
}

SignalWatcher::~SignalWatcher()
{
    // From here on these signals end the process at once.
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

} // namespace platform
