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
    writeLines(QStringList{line});
}

void LineOutput::writeLines(const QStringList &lines) const
{
    if (lines.isEmpty())
        return;
    QString text;
    if (m_terminal) {
        QStringList safe;
        safe.reserve(lines.size());
        for (const QString &line : lines)
            safe.append(terminalSafe(line));
        text = safe.join(QLatin1Char('\n'));
    } else {
        text = lines.join(QLatin1Char('\n'));
    }
    text += QLatin1Char('\n');
    writeAll(text.toUtf8());
}

void LineOutput::writeAll(const QByteArray &bytes) const
{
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
