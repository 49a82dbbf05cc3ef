#pragma once

#include "widgets/LineStore.h"

#include <QWidget>

// The record of every line the conversation view shows, kept out of sight. It reads the view's
// own store rather than holding a second copy of a conversation that may be a gigabyte long;
// the two therefore always hold the same lines.
class ShadowLog : public QWidget {
    Q_OBJECT
public:
    ShadowLog(const LineStore &shownLines, QWidget *parent = nullptr);

    qsizetype lineCount() const { return m_lines.lineCount(); }
    // The whole line, however long; the empty text past the end.
    QString line(qsizetype index) const { return m_lines.line(index); }
    QByteArray lineBytes(qsizetype index) const { return m_lines.lineBytes(index); }

private:
    const LineStore &m_lines;
};
