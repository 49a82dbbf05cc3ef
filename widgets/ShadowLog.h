#pragma once

#include "widgets/LineStore.h"

#include <QWidget>

// The record of every line the conversation view shows, kept out of sight.
class ShadowLog : public QWidget {
    Q_OBJECT
public:
    explicit ShadowLog(QWidget *parent = nullptr);

    qsizetype lineCount() const { return m_lines.lineCount(); }
    // The whole line, however long; the empty text past the end.
    QString line(qsizetype index) const { return m_lines.line(index); }
    QByteArray lineBytes(qsizetype index) const { return m_lines.lineBytes(index); }
    void appendLines(const QStringList &lines) { m_lines.append(lines); }

private:
    LineStore m_lines;
};
