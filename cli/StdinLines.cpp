/*
 * Collects standard input in m_pending as the event loop reports it readable, and emits each line
 * once its LF has come. Bytes are decoded by whole lines, so a UTF-8 character split between two
 * reads stays intact.
 */
#include "cli/StdinLines.h"

#include <QSocketNotifier>
#include <QString>

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace cli {
namespace {

QString lineText(QByteArray bytes)
{
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

} // namespace

StdinLines::StdinLines(QObject *parent) : QObject(parent)
{
    m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StdinLines::readAvailable);
}

// One read per activation: a second could block, and the notifier fires again for what is left. It
// is switched off at the end because a closed input stays readable for good.
void StdinLines::readAvailable()
{
    char buffer[65536];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n > 0) {
        m_pending.append(buffer, n);
        emitCompleteLines();
        return;
    }
    // End of input, or an input that cannot be read any more.
    m_notifier->setEnabled(false);
    if (!m_pending.isEmpty())
        emit lineRead(lineText(std::exchange(m_pending, {})));
    emit ended();
}

void StdinLines::emitCompleteLines()
{
    qsizetype start = 0;
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n', start)) {
        emit lineRead(lineText(m_pending.mid(start, end - start)));
        start = end + 1;
    }
    // "a\nb\r\nc" emits "a" and "b", then drops five bytes and keeps "c".
    m_pending.remove(0, start);
}

} // namespace cli
