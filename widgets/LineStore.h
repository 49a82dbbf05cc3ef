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
    // Holds these lines alone, as the start that every other line comes after.
    void setStart(const QStringList &lines);
    void append(const QStringList &lines);
    // Lines that come after the start and before all appended ones, after those added this way
    // before them: a conversation shown from its end gets its beginning in order, without moving
    // the rest.
    void appendEarlier(const QStringList &lines);
    void clear();

    qsizetype lineCount() const
    {
        return m_start.starts.size() + m_earlier.starts.size() + m_later.starts.size();
    }
    // The whole line, however long; the empty text past the end.
    QString line(qsizetype index) const;
    QByteArray lineBytes(qsizetype index) const;

private:
    struct Part {
        QByteArray bytes;
        QList<qint64> starts; // where each line begins in bytes; it ends where the next begins
        void append(const QStringList &lines);
        QByteArrayView bytesOf(qsizetype index) const;
    };
    QByteArrayView bytesOf(qsizetype index) const;

    Part m_start;
    Part m_earlier;
    Part m_later;
};
