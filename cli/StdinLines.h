#pragma once

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

namespace cli {

// Reads standard input on the event loop, without blocking it, and hands over whole lines
// (UTF-8, without the line end; a CR before the LF is part of the line end).
class StdinLines : public QObject {
    Q_OBJECT
public:
    explicit StdinLines(QObject *parent = nullptr);

signals:
    void lineRead(const QString &line);
    void ended(); // end of input, after the last line (one without a line end included)

private:
    void readAvailable();
    void emitCompleteLines();

    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_pending;
};

} // namespace cli
