/*
 * Packs encoded lines end to end and finds each again by its recorded offset.
 */
#include "app/ShadowLog.h"

#include "store/Cp1250.h"

ShadowLog::ShadowLog(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

QByteArray ShadowLog::lineBytes(qsizetype index) const
{
    if (index < 0 || index >= m_starts.size())
        return {};
    const qsizetype start = m_starts.at(index);
    const qsizetype end = index + 1 < m_starts.size() ? m_starts.at(index + 1) : m_bytes.size();
    return m_bytes.sliced(start, end - start);
}

QString ShadowLog::line(qsizetype index) const
{
    return store::cp1250::decode(lineBytes(index));
}

void ShadowLog::appendLines(const QStringList &lines)
{
    m_starts.reserve(m_starts.size() + lines.size());
    for (const QString &text : lines) {
        m_starts.append(m_bytes.size());
        m_bytes.append(store::cp1250::encode(text));
    }
}
