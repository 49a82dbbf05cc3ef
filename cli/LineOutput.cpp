#include "cli/LineOutput.h"

#include "store/FileHandle.h"

#include <QByteArray>
#include <QStringEncoder>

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

void LineOutput::writeLine(const QString &line) const { writeLines(QStringList{line}); }

void LineOutput::writeLines(const QStringList &lines) const
{
    if (lines.isEmpty())
        return;
    // Encoded straight into one buffer kept between calls: a long conversation arrives in many
    // batches, and fresh buffers of that size cost more in page faults than the encoding itself.
    QStringEncoder utf8(QStringEncoder::Utf8);
    qsizetype room = 0;
    for (const QString &line : lines)
        room += utf8.requiredSpace(line.size()) + 1;
    if (m_buffer.size() < room)
        m_buffer.resize(room);
    char *const start = m_buffer.data();
    char *end = start;
    for (const QString &line : lines) {
        end = utf8.appendToBuffer(end, m_terminal ? QStringView(terminalSafe(line)) : QStringView(line));
        *end++ = '\n';
    }
    // A failed write means the reader has gone; the chat goes on without it.
    store::posix::writeAll(m_fd, start, end - start);
}

} // namespace cli
