#include "widgets/LineStore.h"

#include "store/Cp1250.h"

void LineStore::append(const QStringList &lines)
{
    m_starts.reserve(m_starts.size() + lines.size());
    for (const QString &text : lines) {
        m_starts.append(m_bytes.size());
        m_bytes.append(store::cp1250::encode(text));
    }
}

void LineStore::clear()
{
    m_bytes.clear();
    m_starts.clear();
}

QByteArrayView LineStore::bytesOf(qsizetype index) const
{
    if (index < 0 || index >= m_starts.size())
        return {};
    const qsizetype start = m_starts.at(index);
    const qsizetype end = index + 1 < m_starts.size() ? m_starts.at(index + 1) : m_bytes.size();
    return QByteArrayView(m_bytes).sliced(start, end - start);
}

QByteArray LineStore::lineBytes(qsizetype index) const
{
    return bytesOf(index).toByteArray();
}

QString LineStore::line(qsizetype index) const
{
    return store::cp1250::decode(bytesOf(index));
}
