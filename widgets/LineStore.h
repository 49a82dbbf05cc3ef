#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// Lines of a conversation held compactly: code page 1250 bytes in one buffer and the offset
// where each line starts. A conversation can run to a million lines; as separate strings or a
// text document it would cost several times the log's size.
class LineStore {
public:
    void append(const QStringList &lines);
    void clear();

    qsizetype lineCount() const { return m_starts.size(); }
    // The whole line, however long; the empty text past the end.
    QString line(qsizetype index) const;
    QByteArray lineBytes(qsizetype index) const;

private:
    QByteArrayView bytesOf(qsizetype index) const;

    QByteArray m_bytes;
    QList<qint64> m_starts; // where each line begins in m_bytes; it ends where the next begins
};
