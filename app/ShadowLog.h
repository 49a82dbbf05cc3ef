#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

// The record of every line the conversation view shows, kept out of sight. A conversation can run
// to hundreds of thousands of lines, so they are held as code page 1250 bytes in one buffer with
// the offset where each line starts, not as a text document.
class ShadowLog : public QWidget {
    Q_OBJECT
public:
    explicit ShadowLog(QWidget *parent = nullptr);

    qsizetype lineCount() const { return m_starts.size(); }
    // The whole line, however long; the empty text past the end.
    QString line(qsizetype index) const;
    QByteArray lineBytes(qsizetype index) const;
    void appendLines(const QStringList &lines);

private:
    QByteArray m_bytes;
    QList<qsizetype> m_starts; // where each line begins in m_bytes; it ends where the next begins
};
