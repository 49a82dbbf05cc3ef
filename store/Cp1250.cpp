#include "store/Cp1250.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace store::cp1250 {
namespace {

// Bytes 0x80..0xFF. The five bytes the code page leaves undefined decode to the C1 control of the
// same number, so that every byte survives a round trip through a QString.
constexpr std::array<char16_t, 128> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// One byte per UTF-16 unit; 0 marks a unit with no byte (U+0000 itself is handled before lookup).
class ReverseTable {
public:
    ReverseTable()
    {
        m_bytes.fill(0);
        for (std::size_t i = 0; i < kHigh.size(); ++i)
            m_bytes[kHigh[i]] = static_cast<std::uint8_t>(0x80 + i);
    }
    std::uint8_t operator[](char16_t unit) const { return m_bytes[unit]; }

private:
    std::array<std::uint8_t, 0x10000> m_bytes;
};

const ReverseTable &reverse()
{
    static const ReverseTable table;
    return table;
}

} // namespace

qsizetype encodeInto(QStringView text, char *dst)
{
    const char16_t *src = text.utf16();
    const qsizetype n = text.size();
    qsizetype written = 0;
    const ReverseTable &table = reverse();
    for (qsizetype i = 0; i < n; ++i) {
        // Chat text is mostly ASCII: copy it four units at a time.
        while (i + 4 <= n) {
            std::uint64_t four;
            std::memcpy(&four, src + i, sizeof four);
            if (four & 0xFF80FF80FF80FF80ULL)
                break;
            for (int k = 0; k < 4; ++k)
                dst[written + k] = static_cast<char>(src[i + k]);
            written += 4;
            i += 4;
        }
        if (i == n)
            break;
        const char16_t unit = src[i];
        if (unit < 0x80) {
            dst[written++] = static_cast<char>(unit);
            continue;
        }
        // A character outside the code page becomes one '?', also when it takes two UTF-16 units.
        if (QChar::isHighSurrogate(unit) && i + 1 < n && QChar::isLowSurrogate(src[i + 1]))
            ++i;
        const std::uint8_t byte = table[unit];
        dst[written++] = byte ? static_cast<char>(byte) : '?';
    }
    return written;
}

QByteArray encode(QStringView text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    out.truncate(encodeInto(text, out.data()));
    return out;
}

QString decode(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    const auto *src = reinterpret_cast<const std::uint8_t *>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const std::uint8_t byte = src[i];
        dst[i] = byte < 0x80 ? char16_t(byte) : kHigh[byte - 0x80];
    }
    return out;
}

} // namespace store::cp1250
