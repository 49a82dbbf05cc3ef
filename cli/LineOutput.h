#pragma once

#include <QString>

namespace cli {

// Writes whole lines in UTF-8 to a file descriptor at once, unbuffered, so that a script reading
// the other end sees each line as soon as it is printed. On a terminal, control characters that
// another copy put into the log are shown as U+FFFD instead of reaching the terminal as commands.
class LineOutput {
public:
    explicit LineOutput(int fd);
    void writeLine(const QString &line) const;

    static QString terminalSafe(const QString &text);

private:
    int m_fd;
    bool m_terminal;
};

} // namespace cli
