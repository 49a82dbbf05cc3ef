// libFuzzer target: any bytes as a conversation log. Lines never hold a line end, a CR or byte
// 26; every byte is accounted for; and a log read while it grows, one append at a time, gives
// the same lines as the whole log read at once.
#include "store/ChatLog.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

QList<QByteArray> readToEnd(store::LogReader &reader)
{
    QList<QByteArray> lines;
    store::LogReader::Result r;
    do {
        r = reader.poll();
        lines += r.lines;
    } while (r.more);
    return lines;
}

void write(const QString &path, QByteArrayView bytes, QIODevice::OpenMode mode)
{
    QFile file(path);
    if (!file.open(mode) || file.write(bytes.data(), bytes.size()) != bytes.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    qsizetype consumed = -1;
    const QList<QByteArray> whole = store::splitLogLines(bytes, true, &consumed);
    if (consumed != bytes.size())
        std::abort();
    for (const QByteArray &line : whole) {
        if (line.contains('\n') || line.contains('\r') || line.contains('\x1A'))
            std::abort();
    }

    // Appends end with a whole line, as every writer's do.
    qsizetype cut = bytes.isEmpty() ? 0 : qsizetype(data[0]) % (bytes.size() + 1);
    const qsizetype lineEnd = bytes.indexOf('\n', cut);
    cut = cut == 0 ? 0 : lineEnd < 0 ? bytes.size() : lineEnd + 1;

    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("Cache.ch"));
    QFile::remove(path);
    write(path, bytes.first(cut), QIODevice::WriteOnly);
    store::LogReader reader(path);
    QList<QByteArray> read = readToEnd(reader);
    write(path, bytes.sliced(cut), QIODevice::Append);
    read += readToEnd(reader);
    if (read != whole)
        std::abort();
    return 0;
}
