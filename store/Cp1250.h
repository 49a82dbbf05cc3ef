#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The shared files hold single-byte Windows-1250 text. This is the one conversion between those
// bytes and Qt's strings: every byte decodes to a character and encodes back to the same byte;
// a character with no byte in the code page becomes '?' (never byte 26, which ends a log's text).
namespace store::cp1250 {

QByteArray encode(QStringView text);
// Writes the bytes of `text` at `dst`, which has room for text.size() bytes; returns how many.
qsizetype encodeInto(QStringView text, char *dst);
QString decode(QByteArrayView bytes);

// Text as it will read back from a shared file: unmappable characters already turned into '?'.
inline QString normalized(QStringView text) { return decode(encode(text)); }

} // namespace store::cp1250
