/*
 * Checks the desktop autostart entry twice over: as text built for given arguments, and as the
 * file that switching the setting on and off leaves behind. The text rows compare the whole Exec
 * line and then pass the entry to desktop-file-validate where that is installed. The file test
 * works in a configuration folder of its own, which initTestCase names in the environment before
 * any path is asked for.
 */
#include "platform/Autostart.h"
#include "tests/support/Requirements.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// The autostart entry: written where the desktop looks for it, valid, and with every argument
// reaching the program as given, whatever characters the folder and the nick hold.
class AutostartTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_config;

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // The entry's path follows this variable. Without it, enabling and disabling below would
        // act on the autostart folder of whoever runs the tests.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }

    void execQuotesEveryArgument_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("exec"); // the Exec line as the file holds it
        QTest::newRow("plain") << u"czat"_s << u"Ala"_s << uR"(Exec="/opt/cz/czatowik" "--join" "czat" "Ala")"_s;
        QTest::newRow("blanks and Polish letters")
            << u"/mnt/dział kadr"_s << u"Żaneta"_s << uR"(Exec="/opt/cz/czatowik" "--join" "/mnt/dział kadr" "Żaneta")"_s;
        // The file needs two rounds of escaping: quoting puts one backslash before $ and the
        // backquote, and the entry's string format then doubles that backslash. The characters ; |
        // & stand as they are inside the quotes.
        QTest::newRow("what a shell would expand")
            << u"$HOME/`id`"_s << u"a;b|c&d"_s
            << uR"(Exec="/opt/cz/czatowik" "--join" "\\$HOME/\\`id\\`" "a;b|c&d")"_s;
        // One backslash becomes two by quoting and four in the file; a double quote ends up behind
        // two.
        QTest::newRow("quotes and a backslash")
            << uR"(C:\czat)"_s << uR"("Ala")"_s
            << uR"(Exec="/opt/cz/czatowik" "--join" "C:\\\\czat" "\\"Ala\\"")"_s;
        // A percent sign starts a field code in Exec, so a literal one is doubled: czat%f is
        // written czat%%f.
        QTest::newRow("a field code") << u"czat%f"_s << u"100%"_s
                                      << uR"(Exec="/opt/cz/czatowik" "--join" "czat%%f" "100%%")"_s;
    }
    void execQuotesEveryArgument()
    {
        QFETCH(QString, folder);
        QFETCH(QString, nick);
        QFETCH(QString, exec);
        const QString text = Autostart::entryText(u"/opt/cz/czatowik"_s, u"/opt/cz/share"_s, {u"--join"_s, folder, nick});
        QVERIFY2(text.split(u'\n').contains(exec), qPrintable(text));

        const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
        REQUIRE_OR_SKIP(!validator.isEmpty(), "desktop-file-validate is not installed");
        QTemporaryDir dir;
        QFile entry(dir.filePath(u"czatowik.desktop"_s));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write(text.toUtf8());
        // Closing flushes the buffered text, which the validator, a separate process, could
        // otherwise miss.
        entry.close();
        QProcess validate;
        validate.start(validator, {entry.fileName()});
        QVERIFY(validate.waitForFinished(30000));
        QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
    }

    void settingWritesAndRemovesTheEntry()
    {
        const QString path = m_config.filePath(u"autostart/czatowik.desktop"_s);
        QCOMPARE(Autostart::entryPath(), path);
        QVERIFY(!Autostart::isEnabled());
        QString error;
        QVERIFY2(Autostart::enable(u"czat"_s, u"Ala"_s, &error), qPrintable(error));
        QVERIFY(Autostart::isEnabled());
        QFile entry(path);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        entry.close();
        QVERIFY2(text.contains(u"\"--join\" \"czat\" \"Ala\""_s), qPrintable(text));
        // The folder is the relative "czat", so it means the same at login only if the program
        // starts in this directory.
        QVERIFY2(text.contains(u"Path="_s + QDir::currentPath() + u'\n'), qPrintable(text));

        // Before any join there is nothing to join at login: the program starts at its settings.
        QVERIFY(Autostart::enable(QString(), QString(), &error));
        // Opened again to read what the second enable wrote over an entry that was already there.
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(!entry.readAll().contains("--join"));
        entry.close();

        QVERIFY(Autostart::disable(&error));
        QVERIFY(!QFile::exists(path));
        QVERIFY(Autostart::disable(&error)); // already off
    }
};

CZATOWIK_TEST_GUILESS_MAIN(AutostartTest)
#include "tst_autostart.moc"
