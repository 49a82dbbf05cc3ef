#include "cli/LineOutput.h"

#include "store/FileHandle.h"

#include <QByteArray>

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
    const QByteArray bytes = text.toUtf8();
    // A failed write means the reader has gone; the chat goes on without it.
    store::posix::writeAll(m_fd, bytes.constData(), bytes.size());
}

} // namespace cli
