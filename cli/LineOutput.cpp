#include "cli/LineOutput.h"

#include <QByteArray>

#include <cerrno>
#include <unistd.h>

namespace cli {

LineOutput::LineOutput(int fd) : m_fd(fd), m_terminal(::isatty(fd) == 1) {}

QString LineOutput::terminalSafe(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\t'))
            c = QChar(QChar::ReplacementCharacter);
    }
    return out;
}

void LineOutput::writeLine(const QString &line) const
{
    const QByteArray bytes = (m_terminal ? terminalSafe(line) : line).toUtf8() + '\n';
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the reader has gone; the chat goes on without it
        done += n;
    }
}

} // namespace cli
