// libFuzzer target: any bytes as a profile file. Reading never fails, and a write followed by a
// removal of one key reads back as written while every other key keeps its value.
#include "store/Error.h"
#include "store/IniFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

bool sameKey(const QString &a, const QString &b) { return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("Set.usr"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const QString users = QStringLiteral("Users");
    const QString key = QStringLiteral("7");
    const QString nick = QStringLiteral("Żaba nick");
    store::IniFile ini(path);
    const store::IniSection before = ini.ReadSection(users);
    try {
        ini.WriteString(users, key, nick);
    } catch (const store::Error &) {
        std::abort(); // a small regular file is always writable here
    }
    const store::IniSection written = ini.ReadSection(users);
    if (written.value(key, {}) != nick)
        std::abort();
    for (const auto &[name, value] : before.entries()) {
        if (!sameKey(name, key) && written.value(name, {}) != before.value(name, {}))
            std::abort();
    }
    ini.DeleteKey(users, key);
    if (ini.ValueExists(users, key))
        std::abort();
    return 0;
}
