/*
 * Keeps the program's options in one per-user INI file, reached through the QSettings object that
 * store() shares among all functions here. Most getters go through value(), which writes a missing
 * key with its default, so the file fills with editable entries as they are first asked for. The
 * retorts password is stored as a salted PBKDF2 string, and a check repeats the derivation with
 * the salt and count found in that string.
 */
#include "platform/Settings.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSettings>

namespace Settings {
namespace {

// Applies to new hashes only: a stored string carries its own count, so changing this keeps
// existing passwords valid.
constexpr int kIterations = 20000;
constexpr int DefaultHistoryDays = 7;

QSettings &store()
{
    static QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Czatowik"),
                       QStringLiteral("czatowik"));
    return s;
}

QString hashPassword(const QByteArray &salt, const QString &password, int iterations)
{
    // PBKDF2-HMAC-SHA256, one block: enough for a 32-byte key.
    const QByteArray key = password.toUtf8();
    // The salt is followed by the block number 1 as four big-endian bytes. The length is given
    // because the literal starts with a zero byte, where a plain C string would end.
    QByteArray u = QMessageAuthenticationCode::hash(salt + QByteArray("\0\0\0\1", 4), key, QCryptographicHash::Sha256);
    QByteArray out = u;
    // Starts at 1 because the first round is done above; the result is the XOR of all rounds.
    for (int i = 1; i < iterations; ++i) {
        u = QMessageAuthenticationCode::hash(u, key, QCryptographicHash::Sha256);
        for (int j = 0; j < out.size(); ++j)
            out[j] = char(out[j] ^ u[j]);
    }
    // Base64 has no "$", so splitting on it gives back exactly four fields.
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(out.toBase64()));
}

QString makeHash(const QString &password)
{
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    return hashPassword(salt, password, kIterations);
}

QString value(const QString &key, const QString &defaultValue)
{
    QSettings &s = store();
    // Reading can therefore write to disk, and the default of the first read stays in the file
    // even if a later build has another.
    if (!s.contains(key)) {
        s.setValue(key, defaultValue);
        s.sync();
    }
    return s.value(key, defaultValue).toString();
}

} // namespace

QString webSiteAddress()
{
    return value(QStringLiteral("WebSiteAddress"), QStringLiteral("https://czatowik.example.org/"));
}
QString authorAddress() { return value(QStringLiteral("AuthorAddress"), QStringLiteral("autor@czatowik.example.org")); }
QString authorName() { return value(QStringLiteral("Author/Name"), QStringLiteral("Zespół Czatowika")); }
QString authorRole() { return value(QStringLiteral("Author/Role"), QStringLiteral("programiści i testerzy")); }
// The author address is copied into this key at the first read; later changes to AuthorAddress do
// not reach it.
QString authorEmail() { return value(QStringLiteral("Author/Email"), authorAddress()); }

bool retortsPasswordMatches(const QString &typed)
{
    // Read without value(), since the default is a slow, freshly salted hash worth computing only
    // when the key is empty.
    QString stored = store().value(QStringLiteral("Retorts/PasswordHash")).toString();
    if (stored.isEmpty()) {
        stored = makeHash(QStringLiteral("Uzo"));
        store().setValue(QStringLiteral("Retorts/PasswordHash"), stored);
        store().sync();
    }
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    // Text that is not a number gives 0 and is refused below along with negative counts.
    const int iterations = parts[1].toInt();
    if (iterations <= 0)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    const QByteArray actual =
        QByteArray::fromBase64(hashPassword(salt, typed, iterations).split(QLatin1Char('$')).last().toLatin1());
    // Compare in constant time: the hash is a secret's stand-in.
    if (actual.size() != expected.size())
        return false;
    char diff = 0;
    // Differing bits gather in diff without an early exit, so the time does not tell where the
    // first mismatch is.
    for (int i = 0; i < actual.size(); ++i)
        diff |= char(actual[i] ^ expected[i]);
    return diff == 0;
}

void setRetortsPassword(const QString &password)
{
    store().setValue(QStringLiteral("Retorts/PasswordHash"), makeHash(password));
    store().sync();
}

QStringList quickLaunchOverride(const QString &commandLine)
{
    QSettings &s = store();
    // The group prefixes each key on the shared object until endGroup(), so no other getter may be
    // called in between.
    s.beginGroup(QStringLiteral("QuickLaunch"));
    // Keys hold command lines such as "Calc.exe". An unquoted "a, b" reads as a list; a quoted
    // "a;b" as one text (an unquoted ";" would start a comment).
    const QVariant raw = s.value(commandLine);
    s.endGroup();
    // "prog1;prog2 --arg" gives two entries; a missing key gives an empty text and so an empty
    // list.
    const QStringList items = raw.typeId() == QMetaType::QStringList
                                  ? raw.toStringList()
                                  : raw.toString().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QStringList programs;
    for (const QString &p : items) {
        if (!p.trimmed().isEmpty())
            programs << p.trimmed();
    }
    return programs;
}

// As a bool, an empty text, "0" and "false" in any letter case mean off; other text means on.
bool historyEnabled() { return QVariant(value(QStringLiteral("History/Enabled"), QStringLiteral("true"))).toBool(); }

int historyDays()
{
    bool ok = false;
    const int days = value(QStringLiteral("History/Days"), QString::number(DefaultHistoryDays)).toInt(&ok);
    // 0 is kept as a valid number of days, while "-3" or "abc" falls back to 7.
    return ok && days >= 0 ? days : DefaultHistoryDays;
}

bool closeHidesToTray() { return QVariant(value(QStringLiteral("Tray/CloseHides"), QStringLiteral("false"))).toBool(); }

void setCloseHidesToTray(bool on)
{
    // Later reads see the new value at once; QSettings writes it to disk in its own time, as there
    // is no sync() here.
    store().setValue(QStringLiteral("Tray/CloseHides"), on ? QStringLiteral("true") : QStringLiteral("false"));
}

bool messageSoundEnabled() { return QVariant(value(QStringLiteral("Sound/NewMessage"), QStringLiteral("true"))).toBool(); }

void setMessageSoundEnabled(bool on)
{
    store().setValue(QStringLiteral("Sound/NewMessage"), on ? QStringLiteral("true") : QStringLiteral("false"));
}

QString filePath() { return store().fileName(); }

} // namespace Settings
