/*
 * Runs IniFile and LockedIniFile against real files in a temporary folder, comparing both the
 * values they return and the exact bytes they leave on disk. The program is also its own helper:
 * main looks at its arguments first and, given a helper switch, acts as a second process that
 * writes or holds the file instead of running the tests. Such a copy reports one word and then
 * waits for its parent, which is how the locking tests fix the order of events between processes.
 * Each test and each data row gets a new folder from init, so nothing carries over between them.
 */
#include "store/Error.h"
#include "store/IniFile.h"
#include "store/LockWait.h"

#include "StoreTestSupport.h"
#include "tests/support/Files.h"
#include "tests/support/Locks.h"
#include "tests/support/StrangeFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <future>
#include <optional>

using namespace store;
using storetest::Helper;

namespace {

const QString kUsers = QStringLiteral("Users");
const QString kDefault = QStringLiteral("<<Błąd>>");
const QByteArray kMissing = "<missing>"; // stands for "no file at all" in the tables

// Brings the file to exactly the given state: kMissing leaves no file at all, while an empty array
// leaves a file of zero length. The test macros return from this function alone, so after a
// failure here the calling test runs on.
void setFile(const QString &path, const QByteArray &bytes)
{
    QFile::remove(path);
    if (bytes == kMissing)
        return;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Gives an absent file a value of its own, so that one comparison tells it apart from an empty
// file.
QByteArray fileBytesOrMissing(const QString &path) { return QFile::exists(path) ? fileBytes(path) : kMissing; }

// Turns the outcome of an operation into text that can be compared: an empty string when nothing
// was thrown, else the text of the store error. Exceptions of other types pass through to the
// caller.
QString errorText(const std::function<void()> &operation)
{
    try {
        operation();
    } catch (const Error &e) {
        return e.text();
    }
    return {};
}

} // namespace

class IniFileTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void read_data();
    void read();
    void readSectionInFileOrder();
    void deleteKeysOfSeveralSections();

    void write_data();
    void write();
    void quotedValuesReadBack_data();
    void quotedValuesReadBack();
    void writeFailure();
    void nonRegularFileRefused_data();
    void nonRegularFileRefused();
    void oversizedFileReadInPartNeverRewritten();

    void writePastTheBoundRefused();
    void lockWaitEnds_data();
    void lockWaitEnds();
    void concurrentWritersLoseNothing();
    void writerGetsInPastReadersInTurn();
    void lockedExistingOnlyOnMissingFile();
    void lockedRemove();
    void lockedCopyWaits_data();
    void lockedCopyWaits();

private:
    // Held in an optional so that init can replace the folder between tests; QTemporaryDir itself
    // can't be assigned anew.
    std::optional<QTemporaryDir> m_dir;
    QString m_path;
};

void IniFileTest::init()
{
    // Qt calls init before each test function and each data row. emplace destroys the previous
    // QTemporaryDir, which deletes its folder with everything in it, so m_path starts out naming
    // no file.
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("Set.usr"));
}

// Each row gives the file's bytes, what to ask for, the value expected and whether the key counts
// as present. The last two are separate because an empty value is not a missing one: "0=" gives an
// empty string with exists true, while an absent key gives kDefault with exists false.
void IniFileTest::read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("exists");

    const QString u = kUsers;
    QTest::newRow("plain") << QByteArray("[Users]\r\n0=Ala\r\n1=Ola\r\n") << u << "1"
                           << "Ola" << true;
    QTest::newRow("section case") << QByteArray("[users]\r\n0=Ala\r\n") << "USERS"
                                  << "0"
                                  << "Ala" << true;
    QTest::newRow("key case") << QByteArray("[Users]\r\nNick=Ala\r\n") << u << "nICK"
                              << "Ala" << true;
    QTest::newRow("blanks around =") << QByteArray("[Users]\r\n 0 =  Ala \r\n") << u << "0"
                                     << "Ala" << true;
    QTest::newRow("tabs around =") << QByteArray("[Users]\r\n\t0\t=\tAla\t\r\n") << u << "0"
                                   << "Ala" << true;
    QTest::newRow("blanks in header") << QByteArray(" [ Users ] \r\n0=Ala\r\n") << u << "0"
                                      << "Ala" << true;
    QTest::newRow("lf only") << QByteArray("[Users]\n0=Ala\n1=Ola\n") << u << "1"
                             << "Ola" << true;
    QTest::newRow("no final line end") << QByteArray("[Users]\r\n0=Ala") << u << "0"
                                       << "Ala" << true;
    QTest::newRow("inner blanks kept") << QByteArray("[Users]\r\n0=Ala  ma kota\r\n") << u << "0"
                                       << "Ala  ma kota" << true;
    QTest::newRow("separators in value") << QByteArray("[Users]\r\n0=a=b: c\r\n") << u << "0"
                                         << "a=b: c" << true;
    QTest::newRow("double quotes") << QByteArray("[Users]\r\n0=\"Ala\"\r\n") << u << "0"
                                   << "Ala" << true;
    QTest::newRow("single quotes") << QByteArray("[Users]\r\n0='Ala'\r\n") << u << "0"
                                   << "Ala" << true;
    QTest::newRow("quoted blanks") << QByteArray("[Users]\r\n0=\" Ala \"\r\n") << u << "0"
                                   << " Ala " << true;
    // One outer pair of quotes is taken off and no more, so ""Ala"" reads as "Ala" with its inner
    // pair still there.
    QTest::newRow("one pair only") << QByteArray("[Users]\r\n0=\"\"Ala\"\"\r\n") << u << "0"
                                   << "\"Ala\"" << true;
    // The first and last characters must be the same kind of quote to count as a pair; otherwise
    // both stay in the value.
    QTest::newRow("unmatched quotes") << QByteArray("[Users]\r\n0=\"Ala'\r\n") << u << "0"
                                      << "\"Ala'" << true;
    // A single character can't be both the opening and the closing quote, so it is kept as the
    // value.
    QTest::newRow("lone quote") << QByteArray("[Users]\r\n0=\"\r\n") << u << "0"
                                << "\"" << true;
    QTest::newRow("empty value") << QByteArray("[Users]\r\n0=\r\n") << u << "0"
                                 << "" << true;
    QTest::newRow("key without =") << QByteArray("[Users]\r\n0\r\n") << u << "0"
                                   << "" << true;
    QTest::newRow("code page 1250") << QByteArray("[Users]\r\n0=\xAF\xF3\xB3w\r\n") << u << "0"
                                    << "Żółw" << true;
    // The limit applies to what a read returns, not to the file: 3000 characters come back as
    // 2047, and the byte comparison at the end of the test shows that the long line stays whole.
    QTest::newRow("cut to 2047") << "[Users]\r\n0=" + QByteArray(3000, 'x') + "\r\n"
                                 << u << "0" << QString(2047, QLatin1Char('x')) << true;
    QTest::newRow("missing key") << QByteArray("[Users]\r\n0=Ala\r\n") << u << "1" << kDefault << false;
    QTest::newRow("missing section") << QByteArray("[Other]\r\n0=Ala\r\n") << u << "0" << kDefault << false;
    QTest::newRow("key of another section")
        << QByteArray("[Other]\r\n0=X\r\n[Users]\r\n1=Y\r\n") << u << "0" << kDefault << false;
    QTest::newRow("section after another") << QByteArray("[Other]\r\n0=X\r\n[Users]\r\n0=Y\r\n") << u << "0"
                                           << "Y" << true;
    // Keys are compared as text and not as numbers, so leading zeros make a different key.
    QTest::newRow("007 is not 7") << QByteArray("[Users]\r\n007=Ala\r\n255=Ola\r\n") << u << "7" << kDefault << false;
    QTest::newRow("255 is just a key") << QByteArray("[Users]\r\n007=Ala\r\n255=Ola\r\n") << u << "255"
                                       << "Ola" << true;
    QTest::newRow("comment is no key") << QByteArray("[Users]\r\n;0=Ala\r\n") << u << "0" << kDefault << false;
    QTest::newRow("first of duplicate keys") << QByteArray("[Users]\r\n0=A\r\n0=B\r\n") << u << "0"
                                             << "A" << true;
    QTest::newRow("first of keys differing in case") << QByteArray("[Users]\r\nNick=A\r\nNICK=B\r\n") << u << "nick"
                                                     << "A" << true;
    // Ignoring case has to work beyond ASCII: the key bytes decode to "Żółw" and are asked for as
    // "żÓŁW", where every letter differs in case.
    QTest::newRow("key with Polish letters, other case")
        << QByteArray("[Users]\r\n0=X\r\n\xAF\xF3\xB3w=Y\r\n") << u << QStringLiteral("żÓŁW") << "Y" << true;
    QTest::newRow("plain key beside Polish ones") << QByteArray("[Users]\r\n\xAF\xF3\xB3w=Y\r\n 0 =X\r\n") << u << "0"
                                                  << "X" << true;
    QTest::newRow("empty file") << QByteArray() << u << "0" << kDefault << false;
    QTest::newRow("missing file") << kMissing << u << "0" << kDefault << false;
}

// Puts the same question to an IniFile, to the section it returns and to a LockedIniFile. All of
// them must give the row's answer, so a parsing rule changed on one route alone shows up here.
void IniFileTest::read()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, exists);
    setFile(m_path, file);

    const IniFile ini(m_path);
    QCOMPARE(ini.ReadString(section, key, kDefault), value);
    QCOMPARE(ini.ValueExists(section, key), exists);
    const IniSection whole = ini.ReadSection(section);
    QCOMPARE(whole.value(key, kDefault), value);
    QCOMPARE(whole.exists(key), exists);
    {
        // The inner block ends the lock before the file's bytes are compared. ExistingOnly matters
        // for the "missing file" row, which expects that there is still no file afterwards.
        const LockedIniFile locked(m_path, LockedIniFile::Mode::ExistingOnly);
        QCOMPARE(locked.ReadString(section, key, kDefault), value);
        QCOMPARE(locked.ValueExists(section, key), exists);
    }
    QCOMPARE(fileBytesOrMissing(m_path), file); // reading changes nothing, creates nothing
}

// Keys of two sections go in one rewrite, as DeleteKey would take them one by one; a key that
// is not there changes nothing.
void IniFileTest::deleteKeysOfSeveralSections()
{
    const QByteArray before = "[Live]\r\n0=a\r\n1=b\r\n[Users]\r\n0=Ala\r\n1=Ola\r\n";
    setFile(m_path, before);
    {
        LockedIniFile ini(m_path, LockedIniFile::Mode::ExistingOnly);
        // The names are given loosely on purpose: "live" must find [Live] and " 1 " must find key
        // 1. Key 7 doesn't exist and must not disturb the other two deletions.
        ini.DeleteKeys({{kUsers, QStringLiteral("1")}, {QStringLiteral("live"), QStringLiteral(" 1 ")},
                        {kUsers, QStringLiteral("7")}});
        QCOMPARE(ini.ioError(), 0);
    }
    const QByteArray after = fileBytesOrMissing(m_path);
    // The same file is restored and the keys are deleted singly, so the batch is measured against
    // DeleteKey itself. The literal bytes at the end catch the case where both ways go wrong
    // alike.
    setFile(m_path, before);
    {
        LockedIniFile ini(m_path, LockedIniFile::Mode::ExistingOnly);
        ini.DeleteKey(kUsers, QStringLiteral("1"));
        ini.DeleteKey(QStringLiteral("live"), QStringLiteral(" 1 "));
    }
    QCOMPARE(after, fileBytesOrMissing(m_path));
    QCOMPARE(after, QByteArray("[Live]\r\n0=a\r\n[Users]\r\n0=Ala\r\n"));
}

void IniFileTest::readSectionInFileOrder()
{
    // The line before the first header belongs to no section, the comment and the empty line are
    // skipped, and [X] ends the section. Key 2 comes before key 0 because entries keep the file's
    // order and aren't sorted.
    setFile(m_path, "x=0\r\n[Users]\r\n2=Ola\r\n; c\r\n0=\"Ala \"\r\n\r\n[X]\r\n1=Z\r\n");
    using Entries = QList<std::pair<QString, QString>>;
    QCOMPARE(IniFile(m_path).ReadSection(kUsers).entries(),
             (Entries{{QStringLiteral("2"), QStringLiteral("Ola")}, {QStringLiteral("0"), QStringLiteral("Ala ")}}));
    QVERIFY(IniFile(m_path).ReadSection(QStringLiteral("None")).entries().isEmpty());
}

// Each row gives the file before, the operation and the exact bytes after it. The section is
// kUsers throughout, and rows that remove a key leave the value empty because it isn't used.
void IniFileTest::write_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("creates the file") << kMissing << false << "0"
                                      << "Ala" << QByteArray("[Users]\r\n0=Ala\r\n");
    // A new key goes right after the last key of its section, ahead of the empty line that sets
    // the next section apart, so that line stays where it was.
    QTest::newRow("adds after the last key")
        << QByteArray("[Users]\r\n0=Ala\r\n\r\n[Other]\r\nx=1\r\n") << false << "1"
        << "Ola" << QByteArray("[Users]\r\n0=Ala\r\n1=Ola\r\n\r\n[Other]\r\nx=1\r\n");
    QTest::newRow("adds the section at the end") << QByteArray("[Other]\r\nx=1\r\n") << false << "0"
                                                 << "Ala" << QByteArray("[Other]\r\nx=1\r\n[Users]\r\n0=Ala\r\n");
    QTest::newRow("key right after an empty section's header")
        << QByteArray("[Users]\r\n\r\n[X]\r\n") << false << "0"
        << "Ala" << QByteArray("[Users]\r\n0=Ala\r\n\r\n[X]\r\n");
    QTest::newRow("replaces in place") << QByteArray("[Users]\r\n0=Ala\r\n1=Ola\r\n") << false << "0"
                                       << "Ewa" << QByteArray("[Users]\r\n0=Ewa\r\n1=Ola\r\n");
    // The line is found regardless of case and blanks and then written afresh: it keeps the file's
    // spelling "Nick", not the caller's "nick", and loses its blanks. The header stays as it is.
    QTest::newRow("replaces regardless of case and blanks")
        << QByteArray("[users]\r\n Nick = Ala\r\n") << false << "nick"
        << "Ewa" << QByteArray("[users]\r\nNick=Ewa\r\n");
    QTest::newRow("keeps comments and unknown keys")
        << QByteArray("; c\r\n[Users]\r\n007=x\r\n; note\r\n0=Ala\r\n") << false << "1"
        << "Ola" << QByteArray("; c\r\n[Users]\r\n007=x\r\n; note\r\n0=Ala\r\n1=Ola\r\n");
    // A write ends every line with CRLF, including lines it has no other reason to change.
    QTest::newRow("lf file written with crlf") << QByteArray("[Users]\n0=Ala\n") << false << "1"
                                               << "Ola" << QByteArray("[Users]\r\n0=Ala\r\n1=Ola\r\n");
    QTest::newRow("no final line end") << QByteArray("[Users]\r\n0=Ala") << false << "1"
                                       << "Ola" << QByteArray("[Users]\r\n0=Ala\r\n1=Ola\r\n");
    QTest::newRow("code page 1250") << kMissing << false << "0"
                                    << "Żółw" << QByteArray("[Users]\r\n0=\xAF\xF3\xB3w\r\n");
    QTest::newRow("shorter content leaves no tail") << QByteArray("[Users]\r\n0=Aleksandra\r\n") << false << "0"
                                                    << "Ala" << QByteArray("[Users]\r\n0=Ala\r\n");
    // A raw line break would split the entry into two lines. CR and LF each become one blank,
    // which is why two blanks stand between A and b.
    QTest::newRow("line break in a value") << kMissing << false << "0"
                                           << "A\r\nb" << QByteArray("[Users]\r\n0=A  b\r\n");
    QTest::newRow("deletes a key") << QByteArray("[Users]\r\n0=Ala\r\n1=Ola\r\n[X]\r\n0=Z\r\n") << true << "0"
                                   << "" << QByteArray("[Users]\r\n1=Ola\r\n[X]\r\n0=Z\r\n");
    // If just the first line went, a later duplicate would take its place and the deleted key
    // would read as C.
    QTest::newRow("deletes every line of the key") << QByteArray("[Users]\r\n0=A\r\n1=B\r\n 0 =C\r\n") << true << "0"
                                                   << "" << QByteArray("[Users]\r\n1=B\r\n");
    // The bare LF line ends are the proof here: any rewrite would have turned them into CRLF, so
    // the file was left alone.
    QTest::newRow("delete of a missing key changes nothing") << QByteArray("[Users]\n0=Ala\n") << true << "1"
                                                             << "" << QByteArray("[Users]\n0=Ala\n");
    QTest::newRow("delete on no file makes none") << kMissing << true << "0"
                                                  << "" << kMissing;
}

void IniFileTest::write()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, remove);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    // Each row runs once through IniFile and once through LockedIniFile, from the same starting
    // bytes, since both must leave the same file behind.
    for (const bool locked : {false, true}) {
        setFile(m_path, before);
        if (locked) {
            // Removal opens with ExistingOnly because the last row expects that deleting from a
            // missing file leaves no file.
            LockedIniFile ini(m_path,
                              remove ? LockedIniFile::Mode::ExistingOnly : LockedIniFile::Mode::CreateIfMissing);
            remove ? ini.DeleteKey(kUsers, key) : ini.WriteString(kUsers, key, value);
        } else {
            IniFile ini(m_path);
            remove ? ini.DeleteKey(kUsers, key) : ini.WriteString(kUsers, key, value);
        }
        // Both objects are out of scope by now, so what is compared is what remains on disk after
        // the lock has ended.
        QCOMPARE(fileBytesOrMissing(m_path), after);
    }
}

// The second column is the exact line on disk. A value gets double quotes when a reader would
// otherwise alter it, by trimming outer blanks or by taking off a matching pair of quotes. All
// others go out bare, even with an equals sign, an inner blank or an unmatched quote in them.
void IniFileTest::quotedValuesReadBack_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("leading blank") << " Ala" << QByteArray("0=\" Ala\"");
    QTest::newRow("trailing blank") << "Ala " << QByteArray("0=\"Ala \"");
    QTest::newRow("leading tab") << "\tAla" << QByteArray("0=\"\tAla\"");
    QTest::newRow("double quoted") << "\"Ala\"" << QByteArray("0=\"\"Ala\"\"");
    // The single quotes belong to the value, so a double pair goes around them. A reader takes off
    // that outer pair and is left with 'Ala', quotes included.
    QTest::newRow("single quoted") << "'Ala'" << QByteArray("0=\"'Ala'\"");
    QTest::newRow("two quotes") << "''" << QByteArray("0=\"''\"");
    QTest::newRow("unmatched quotes") << "'Ala\"" << QByteArray("0='Ala\"");
    QTest::newRow("lone quote") << "\"" << QByteArray("0=\"");
    QTest::newRow("equals sign") << "a=b" << QByteArray("0=a=b");
    QTest::newRow("inner blank") << "A a" << QByteArray("0=A a");
    QTest::newRow("empty") << "" << QByteArray("0=");
    QTest::newRow("only blanks") << "  " << QByteArray("0=\"  \"");
}

// Whatever blanks or quotes a value holds, it reads back exactly as written, also through readers
// that trim values and strip their quotes.
void IniFileTest::quotedValuesReadBack()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, line);
    IniFile ini(m_path);
    ini.WriteString(kUsers, QStringLiteral("0"), value);
    QCOMPARE(fileBytesOrMissing(m_path), "[Users]\r\n" + line + "\r\n");
    QCOMPARE(ini.ReadString(kUsers, QStringLiteral("0"), kDefault), value);
    // value(0) gives an empty pair when the list has no entries, so a lost entry doesn't index
    // past the end.
    QCOMPARE(ini.ReadSection(kUsers).entries().value(0).second, value);
}

void IniFileTest::writeFailure()
{
    // Tests may run as root, whom permission bits do not stop: a path under a regular file fails
    // for everybody.
    const QString blocker = m_dir->filePath(QStringLiteral("plik"));
    setFile(blocker, "x");
    const QString path = blocker + QStringLiteral("/Set.usr");
    const QString expected = QStringLiteral("Unable to write to ") + path;

    IniFile ini(path);
    QCOMPARE(errorText([&] { ini.WriteString(kUsers, QStringLiteral("0"), QStringLiteral("Ala")); }), expected);
    // Deleting asks for no write when there is no key to remove, so the path that fails above
    // raises no error here.
    QCOMPARE(errorText([&] { ini.DeleteKey(kUsers, QStringLiteral("0")); }), QString());
    QCOMPARE(ini.ReadString(kUsers, QStringLiteral("0"), kDefault), kDefault);

    // The constructor doesn't throw when the file can't be opened. The failure shows in isOpen,
    // and then as an exception with the same text as above once something is written.
    LockedIniFile locked(path, LockedIniFile::Mode::CreateIfMissing);
    QVERIFY(!locked.isOpen());
    QCOMPARE(errorText([&] { locked.WriteString(kUsers, QStringLiteral("0"), QStringLiteral("Ala")); }), expected);
}

void IniFileTest::nonRegularFileRefused_data()
{
    QTest::addColumn<QString>("kind");
    for (const QString &kind : strangefiles::kinds())
        QTest::newRow(qPrintable(kind)) << kind;
}

void IniFileTest::nonRegularFileRefused()
{
    // A link, pipe or folder under the registry's name reads as no file, and every write is
    // refused at once without touching what it points to.
    QFETCH(QString, kind);
    const QString outside = m_dir->filePath(QStringLiteral("other"));
    // The content is a valid registry with key 0, so following a link would give "Ala" where the
    // test expects kDefault.
    const QByteArray secret = "[Users]\r\n0=Ala\r\n";
    QVERIFY(strangefiles::plantOutside(outside, secret));
    QVERIFY(strangefiles::plant(kind, m_path, outside));
    const QString expected = QStringLiteral("Unable to write to ") + m_path;

    IniFile ini(m_path);
    QCOMPARE(ini.ReadString(kUsers, QStringLiteral("0"), kDefault), kDefault);
    QCOMPARE(errorText([&] { ini.WriteString(kUsers, QStringLiteral("1"), QStringLiteral("Ola")); }), expected);
    ini.DeleteKey(kUsers, QStringLiteral("0"));
    // Both modes have to refuse the name: neither may open what lies there, and remove must return
    // false rather than delete it.
    for (const auto mode : {LockedIniFile::Mode::CreateIfMissing, LockedIniFile::Mode::ExistingOnly}) {
        LockedIniFile locked(m_path, mode);
        QVERIFY(!locked.isOpen());
        QVERIFY(!locked.remove());
    }

    QCOMPARE(fileBytesOrMissing(outside + QStringLiteral("/private.txt")), secret);
    // Listing the folder also catches a new file made beside the target, which comparing the
    // target's bytes would miss.
    QCOMPARE(strangefiles::outsideEntries(outside), QStringList{"private.txt"});
    // exists() follows links and is false for one whose target is missing, so the link itself is
    // asked about first.
    QVERIFY(QFileInfo(m_path).isSymLink() || QFileInfo(m_path).exists());
}

void IniFileTest::oversizedFileReadInPartNeverRewritten()
{
    // Anyone can make the registry huge; only its first stretch is read, and a write, which
    // would have to carry all of it, is refused rather than cutting it.
    QByteArray bytes = "[Users]\r\n0=Ala\r\n";
    // The filler lines push key 1 past two mebibytes, twice the bound of 1048576 bytes, while key
    // 0 stays in the first few bytes. One file thus shows both what is still read and what is out
    // of reach.
    const QByteArray junk = "x=" + QByteArray(1000, 'y') + "\r\n";
    while (bytes.size() < 2 * 1024 * 1024)
        bytes += junk;
    bytes += "1=Ola\r\n";
    setFile(m_path, bytes);

    IniFile ini(m_path);
    QCOMPARE(ini.ReadString(kUsers, QStringLiteral("0"), kDefault), QStringLiteral("Ala"));
    QCOMPARE(ini.ReadString(kUsers, QStringLiteral("1"), kDefault), kDefault);
    QCOMPARE(errorText([&] { ini.WriteString(kUsers, QStringLiteral("2"), QStringLiteral("Ewa")); }),
             QStringLiteral("Plik %1 jest za duży (%2 bajtów, najwyżej 1048576): nie zapisuję do niego.")
                 .arg(m_path)
                 .arg(bytes.size()));
    // The delete is refused without an exception, unlike the write above. Key 0 being found
    // afterwards, and the final byte comparison, show that nothing was removed.
    ini.DeleteKey(kUsers, QStringLiteral("0"));
    LockedIniFile locked(m_path, LockedIniFile::Mode::ExistingOnly);
    QVERIFY(locked.ValueExists(kUsers, QStringLiteral("0")));
    // The locked class has to enforce the same bound, though it has already opened the file and
    // can read from it.
    QVERIFY_THROWS_EXCEPTION(Error, locked.WriteString(kUsers, QStringLiteral("2"), QStringLiteral("Ewa")));
    QCOMPARE(fileBytesOrMissing(m_path), bytes);
}

void IniFileTest::writePastTheBoundRefused()
{
    // Just below the bound: a value that would take the file past it is refused before any byte
    // changes, one that keeps it below is written, and removing a key always works.
    QByteArray bytes = "[Users]\r\n0=Ala\r\n[Inne]\r\n";
    // The text so far is 24 bytes and "p=" with its line end adds 4, so a filler of 1048528 brings
    // the file to 1048556, exactly 20 below the bound. The line "1=" with 20 letters takes 24
    // bytes and would give 1048580, the number in the message. "1=Ola" takes 7 and gives 1048563,
    // which fits.
    bytes += "p=" + QByteArray((1 << 20) - 20 - bytes.size() - 4, 'x') + "\r\n";
    setFile(m_path, bytes);
    IniFile ini(m_path);
    QCOMPARE(errorText([&] { ini.WriteString(kUsers, QStringLiteral("1"), QString(20, QLatin1Char('o'))); }),
             QStringLiteral("Plik %1 urósłby ponad 1048576 bajtów (do 1048580): nie zapisuję do niego.").arg(m_path));
    QCOMPARE(fileBytesOrMissing(m_path), bytes);
    ini.WriteString(kUsers, QStringLiteral("1"), QStringLiteral("Ola"));
    QCOMPARE(ini.ReadString(kUsers, QStringLiteral("1"), kDefault), QStringLiteral("Ola"));
    ini.DeleteKey(kUsers, QStringLiteral("1"));
    // The new key had a line of its own, so taking it out again must restore the earlier bytes
    // exactly.
    QCOMPARE(fileBytesOrMissing(m_path), bytes);
}

void IniFileTest::lockWaitEnds_data()
{
    QTest::addColumn<bool>("cancel"); // else the wait runs past its limit
    QTest::newRow("cancelled") << true;
    QTest::newRow("past its limit") << false;
}

// A lock that another program holds for good: the wait says so once, and ends when the caller
// gives up or at its limit, with the file as it was.
void IniFileTest::lockWaitEnds()
{
    QFETCH(bool, cancel);
    const QByteArray bytes = "[Users]\r\n0=Ala\r\n";
    setFile(m_path, bytes);
    // A read lock is enough to keep out a writer, who needs the file alone, and it lets the read
    // at the end of the test through.
    const LockHolder held(m_path, F_RDLCK);
    QVERIFY(held.holds());
    QStringList told;
    QElapsedTimer waited;
    waited.start();
    // In order: the limit of the wait, the delay before the notice, the check for giving up and
    // the notice itself. The cancelled row gives up after 400 ms, far from its limit of 60000, and
    // the other runs into its limit of 600. Both ends lie beyond the 200 ms notice, so each row
    // must report the path once.
    const LockWait::Scope scope({std::chrono::milliseconds(cancel ? 60000 : 600), std::chrono::milliseconds(200),
                                 [&] { return cancel && waited.elapsed() > 400; },
                                 [&](const QString &path) { told.append(path); }});
    {
        LockedIniFile locked(m_path, LockedIniFile::Mode::ExistingOnly);
        QVERIFY(!locked.isOpen());
        QCOMPARE(locked.error(), cancel ? ECANCELED : ETIMEDOUT);
    }
    // Compared before the write below, because that write waits again under the same scope and
    // could add a second notice.
    QCOMPARE(told, QStringList{m_path});
    QVERIFY_THROWS_EXCEPTION(Error, IniFile(m_path).WriteString(kUsers, QStringLiteral("1"), QStringLiteral("Ola")));
    QCOMPARE(fileBytesOrMissing(m_path), bytes);
    // A shared lock is no obstacle to a reader.
    QCOMPARE(IniFile(m_path).ReadString(kUsers, QStringLiteral("0"), kDefault), QStringLiteral("Ala"));
}

void IniFileTest::concurrentWritersLoseNothing()
{
    // Four processes with 30 keys each make 120 entries. A writer that put back a copy read before
    // another's change would drop keys and make the count fall short.
    constexpr int kWriters = 4;
    constexpr int kKeysEach = 30;
    setFile(m_path, "[Other]\r\nx=1\r\n");
    std::vector<std::unique_ptr<Helper>> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(std::make_unique<Helper>());
        const QStringList args = {QStringLiteral("--write-keys"), m_path, QStringLiteral("w%1_").arg(w),
                                  QString::number(kKeysEach)};
        // start returns the word the helper reports. Waiting for it here means that every process
        // is up before the first is released, so their writes overlap.
        QCOMPARE(writers.back()->start(args), QByteArray("ready"));
    }
    for (auto &writer : writers) // all start writing together
        writer->release();
    for (auto &writer : writers)
        QCOMPARE(writer->finish(), 0);

    const IniSection users = IniFile(m_path).ReadSection(kUsers);
    QCOMPARE(users.entries().size(), kWriters * kKeysEach);
    for (int w = 0; w < kWriters; ++w) {
        for (int k = 0; k < kKeysEach; ++k) {
            const QString key = QStringLiteral("w%1_%2").arg(w).arg(k);
            QCOMPARE(users.value(key, kDefault), key);
        }
    }
    // A section none of the writers touches has to survive all 120 rewrites.
    QCOMPARE(IniFile(m_path).ReadString(QStringLiteral("Other"), QStringLiteral("x"), kDefault), QStringLiteral("1"));
}

// Readers in turn, each taking its lock before the one before lets go, keep the data shared at
// every moment, as copies listing the users do on a busy share: a writer still gets in, since
// newcomers wait behind a writer that waits.
void IniFileTest::writerGetsInPastReadersInTurn()
{
    setFile(m_path, "[Users]\r\n0=Ala\r\n");
    std::atomic_bool stop = false;
    const auto reader = [&] {
        while (!stop) {
            // Each reader holds its lock for 40 ms and takes it again at once. The second starts
            // 20 ms after the first, so one is about halfway through its hold when the other lets
            // go.
            const LockedIniFile held(m_path, LockedIniFile::Mode::ReadOnly);
            QThread::msleep(40);
        }
    };
    auto first = std::async(std::launch::async, reader);
    QThread::msleep(20);
    auto second = std::async(std::launch::async, reader);
    // Gives both readers time to fall into their rhythm before the writer asks for its lock.
    QThread::msleep(100);
    {
        // The limit turns a writer that never gets in into an error text after five seconds
        // instead of a test that hangs.
        const LockWait::Scope scope({std::chrono::milliseconds(5000), LockWait::DefaultNotice, {}, {}});
        const QString error =
            errorText([&] { IniFile(m_path).WriteString(kUsers, QStringLiteral("1"), QStringLiteral("Ola")); });
        // Must come before the comparison. A failed comparison returns from the test, and the
        // futures from std::async then wait in their destructors for the readers, which would loop
        // forever without this flag.
        stop = true;
        QCOMPARE(error, QString());
    }
    first.get();
    second.get();
    QCOMPARE(IniFile(m_path).ReadString(kUsers, QStringLiteral("1"), kDefault), QStringLiteral("Ola"));
}

// With no file to open, the object stays usable but closed: reads give the default, deleting does
// nothing, writing throws and remove returns false.
void IniFileTest::lockedExistingOnlyOnMissingFile()
{
    {
        LockedIniFile ini(m_path, LockedIniFile::Mode::ExistingOnly);
        QVERIFY(!ini.isOpen());
        QCOMPARE(ini.ReadString(kUsers, QStringLiteral("0"), kDefault), kDefault);
        QVERIFY(!ini.ValueExists(kUsers, QStringLiteral("0")));
        ini.DeleteKey(kUsers, QStringLiteral("0"));
        QVERIFY(!errorText([&] { ini.WriteString(kUsers, QStringLiteral("0"), QStringLiteral("Ala")); }).isEmpty());
        QVERIFY(!ini.remove());
    }
    // Checked after the object is gone, so that closing it can't have left a file behind either.
    QVERIFY(!QFile::exists(m_path));
}

void IniFileTest::lockedRemove()
{
    setFile(m_path, "[Users]\r\n0=Ala\r\n");
    LockedIniFile ini(m_path, LockedIniFile::Mode::ExistingOnly);
    QVERIFY(ini.isOpen());
    QVERIFY(ini.ValueExists(kUsers, QStringLiteral("0")));
    QVERIFY(ini.remove());
    QVERIFY(!QFile::exists(m_path));
    QVERIFY(!ini.ValueExists(kUsers, QStringLiteral("0")));
    // After remove the object behaves as if there were no file. A further delete must not bring
    // the file back under its old name.
    ini.DeleteKey(kUsers, QStringLiteral("0"));
    QVERIFY(!QFile::exists(m_path));
}

// otherDoes is the action passed to the helper, seenKeys is what the waiting copy reads once it
// gets the lock, and after is the file at the end. In the first row the helper adds key 1 before
// it lets go, so the waiting copy must see 0 and 1, not the state from when it began to wait.
void IniFileTest::lockedCopyWaits_data()
{
    QTest::addColumn<QString>("otherDoes");
    QTest::addColumn<QStringList>("seenKeys");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("writes") << "write" << QStringList{"0", "1"} << QByteArray("[Users]\r\n0=Ala\r\n1=Ola\r\n2=Ewa\r\n");
    // The waiting copy must not go on in the file deleted meanwhile: it starts again on a new one.
    QTest::newRow("removes") << "remove" << QStringList{} << QByteArray("[Users]\r\n2=Ewa\r\n");
}

void IniFileTest::lockedCopyWaits()
{
    QFETCH(QString, otherDoes);
    QFETCH(QStringList, seenKeys);
    QFETCH(QByteArray, after);
    setFile(m_path, "[Users]\r\n0=Ala\r\n");
    Helper other;
    // The helper reports "held" once it has the file open and locked, so the thread started below
    // is sure to meet a lock.
    QCOMPARE(other.start({QStringLiteral("--hold-ini"), m_path, otherDoes}), QByteArray("held"));
    // Taken while the file is still there: the wait is looked up by inode, and in the "removes"
    // row the name later goes away.
    const ino_t inode = inodeOf(m_path);

    // Reading the keys and adding key 2 happen under one lock, so no other process can change the
    // file between the two steps.
    auto waiting = std::async(std::launch::async, [path = m_path] {
        LockedIniFile ini(path, LockedIniFile::Mode::CreateIfMissing);
        QStringList keys;
        const IniSection users = ini.ReadSection(kUsers);
        for (const auto &entry : users.entries())
            keys.append(entry.first);
        ini.WriteString(kUsers, QStringLiteral("2"), QStringLiteral("Ewa"));
        return keys;
    });
    // It waits for the other copy's lock rather than going on without it.
    QTRY_VERIFY_WITH_TIMEOUT(lockWaiterOn(inode), 60000);
    // A wait of zero seconds asks for the state without blocking. A timeout means that the thread
    // hasn't finished, so it didn't slip past the lock.
    QCOMPARE(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // Lets the helper carry out its action and exit. It has to come before waiting.get(), which
    // would otherwise block on a lock that nobody releases.
    QCOMPARE(other.finish(), 0);
    QCOMPARE(waiting.get(), seenKeys);
    QCOMPARE(fileBytesOrMissing(m_path), after);
}

namespace {

// Helper side of the concurrent test. Each WriteString is a complete change of its own, which
// gives the processes many points at which to get in each other's way, and each value equals its
// key so the parent can check it without a list.
int writeKeys(const QString &path, const QString &prefix, int count)
{
    storetest::reportAndWaitForParent("ready");
    IniFile ini(path);
    for (int k = 0; k < count; ++k) {
        const QString key = prefix + QString::number(k);
        ini.WriteString(kUsers, key, key);
    }
    return 0;
}

// Helper side of the waiting test. The file is locked before the report, so the lock covers the
// whole time the parent takes, and the action then runs under that same lock. It ends when the
// function returns.
int holdLocked(const QString &path, const QString &action)
{
    LockedIniFile ini(path, LockedIniFile::Mode::ExistingOnly);
    storetest::reportAndWaitForParent(ini.isOpen() ? "held" : "not held");
    if (action == QLatin1String("remove"))
        return ini.remove() ? 0 : 1;
    ini.WriteString(kUsers, QStringLiteral("1"), QStringLiteral("Ola"));
    return 0;
}

} // namespace

// The helper switches are handled before the application object exists and return at once, so a
// helper never runs the tests. The count includes the program name: --write-keys takes a path, a
// prefix and a number, which makes five. A store error in a helper becomes exit code 1, which the
// parent sees from finish.
int main(int argc, char **argv)
{
    // Helper modes: another copy of the program using the same file.
    try {
        if (argc == 5 && qstrcmp(argv[1], "--write-keys") == 0)
            return writeKeys(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), atoi(argv[4]));
        if (argc == 4 && qstrcmp(argv[1], "--hold-ini") == 0)
            return holdLocked(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    } catch (const Error &e) {
        qWarning("%s", e.what());
        return 1;
    }
    QCoreApplication app(argc, argv);
    IniFileTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_inifile.moc"
