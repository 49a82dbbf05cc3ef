/*
 * Keeps lines as bytes in three parts, read in the order start, earlier, later, so that earlier
 * lines can be added without moving the later ones; an index runs through all three.
 */
#include "widgets/LineStore.h"

#include "store/Cp1250.h"

void LineStore::Part::append(const QStringList &lines)
{
    qsizetype room = 0;
    for (const QString &text : lines)
        room += text.size();
    // Both buffers grow geometrically (never an exact reserve, which copies them whole), so a
    // conversation arriving in many stretches costs time in proportion to its length.
    qsizetype end = bytes.size();
    // Makes room for one byte per UTF-16 unit; truncate() below drops what the encoding left
    // unused. The data pointer is taken after this, as resizing may move the buffer.
    bytes.resize(end + room);
    char *const data = bytes.data();
    for (const QString &text : lines) {
        starts.append(end);
        end += store::cp1250::encodeInto(text, data + end);
    }
    bytes.truncate(end);
}

QByteArrayView LineStore::Part::bytesOf(qsizetype index) const
{
    if (index < 0 || index >= starts.size())
        return {};
    const qsizetype start = starts.at(index);
    // Lines "ab", "" and "c" give starts 0, 2, 2, so the empty line is the slice from 2 of length
    // 0.
    const qsizetype end = index + 1 < starts.size() ? starts.at(index + 1) : bytes.size();
    return QByteArrayView(bytes).sliced(start, end - start);
}

void LineStore::setStart(const QStringList &lines)
{
    clear();
    m_start.append(lines);
}

void LineStore::append(const QStringList &lines) { m_later.append(lines); }

void LineStore::appendEarlier(const QStringList &lines) { m_earlier.append(lines); }

void LineStore::clear()
{
    m_start = {};
    m_earlier = {};
    m_later = {};
}

QByteArrayView LineStore::bytesOf(qsizetype index) const
{
    // With 2 start and 3 earlier lines, index 6 becomes 4, then 1: the second later line. A
    // negative index ends in the first part, which returns an empty view.
    for (const Part *part : {&m_start, &m_earlier}) {
        if (index < part->starts.size())
            return part->bytesOf(index);
        index -= part->starts.size();
    }
    return m_later.bytesOf(index);
}

// Copies the bytes, since a view into a part's buffer would not outlast a change to it.
QByteArray LineStore::lineBytes(qsizetype index) const { return bytesOf(index).toByteArray(); }

QString LineStore::line(qsizetype index) const { return store::cp1250::decode(bytesOf(index)); }
