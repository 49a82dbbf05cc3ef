/*
 * Drives the windows built by one Startup object and checks that an action in one of them shows in
 * another. Each data row names a trigger and an effect, and triggerAndEffect() looks both up in
 * tables of lambdas, runs the trigger, then the effect's checks. Every row gets a fresh temporary
 * folder and a fresh Startup from init(), and cleanup() takes them down again. Errors and notices
 * are gathered in two lists that the checks read afterwards.
 */
#include "app/Attention.h"
#include "app/MainWindow.h"
#include "app/MessageComposer.h"
#include "app/Startup.h"
#include "forms/Retorts.h"
#include "forms/kodSet.h"
#include "store/ChatLog.h"
#include "store/Cp1250.h"
#include "tests/support/ChatFolder.h"
#include "tests/support/Controls.h"
#include "tests/support/RecordingNotifier.h"
#include "tests/support/TestSettings.h"
#include "tests/support/WindowJoin.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/StatusBar.h"

#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using attention::Notice;
using namespace Qt::StringLiterals;

// The owner of the windows wires them together: what one window does shows in another.
class OwnerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_settings.isValid());
        // The sink outlives each row's windows, so it is set once here, while init() empties the
        // list it fills.
        ErrorDisplay::setSink([this](const QString &text) { m_errors << text; });
        // The folder field takes 17 characters, so the folder is named relative to its parent.
        QDir::setCurrent(QDir::tempPath());
    }
    void init()
    {
        // The template gives a name of eight characters, "cz" plus six random ones, which fits the
        // folder field's 17.
        m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/czXXXXXX"_s);
        QVERIFY(m_dir->isValid());
        m_errors.clear();
        m_notices.clear();
        m_windows = std::make_unique<Startup>(std::make_unique<RecordingNotifier>(&m_notices));
    }
    void cleanup()
    {
        // The windows go first, while the folder they joined and the lists they report into still
        // exist.
        m_windows.reset();
        m_dir.reset();
    }

    void triggerAndEffect_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("effect");
        QTest::newRow("a join succeeds: caption and panels show the nick") << u"join"_s << u"marked"_s;
        QTest::newRow("a retort is chosen: it is in the message field")
            << u"retort"_s << u"retort in the message field"_s;
        QTest::newRow("another user's line and one's own, window inactive: one notice")
            << u"other's line"_s << u"one notice"_s;
    }
    void triggerAndEffect()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, effect);
        // A failing QVERIFY or QCOMPARE inside a lambda returns from that lambda only, so the
        // caller has to ask whether the test has failed.
        const QHash<QString, std::function<void()>> triggers{
            {u"join"_s, [&] { join(); }},
            {u"retort"_s, [&] { chooseRetort(15); }},
            {u"other's line"_s,
             [&] {
                 join();
                 QWidget elsewhere; // another program's window has the focus
                 elsewhere.show();
                 elsewhere.activateWindow();
                 QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
                 QVERIFY(!mainWindow().isActiveWindow());
                 // One's own line in the same batch asks for nothing.
                 QByteArray bytes = store::cp1250::encode(u"Ala: moje\r\nBob: cześć"_s) + "\r\n";
                 // The bytes hold two finished lines, Ala's own and then Bob's, each ended by CR
                 // LF.
                 QVERIFY(appendAsAnotherCopy(m_dir->filePath(u"Cache.ch"_s), bytes));
                 // Polling by hand spares the wait for the timer. The next line runs the event
                 // loop until the room is idle, with the other window still alive and active.
                 m_windows->room().pollLog();
                 QTRY_VERIFY(!m_windows->room().busy());
             }},
        };
        const QHash<QString, std::function<void()>> effects{
            {u"marked"_s,
             [&] {
                 QCOMPARE(mainWindow().windowTitle(), u"Czatowik  -  Ala"_s);
                 const auto *info = control<StatusBar>(mainWindow(), u"statusBar"_s);
                 QCOMPARE(info->panelCount(), 3);
                 QCOMPARE(info->panelText(0), u"Ala"_s);
                 QCOMPARE(info->panelText(1), QFileInfo(m_dir->path()).fileName());
                 QCOMPARE(m_windows->room().nick(), u"Ala"_s);
             }},
            {u"retort in the message field"_s,
             [&] {
                 const auto *tekst = control<QLineEdit>(mainWindow(), u"messageField"_s);
                 QCOMPARE(tekst->text(), Retorts::rows().at(15));
                 // QLineEdit::setText() clears the modified flag, so a plain setText() would not
                 // pass here.
                 QVERIFY(tekst->isModified());
             }},
            {u"one notice"_s,
             [&] {
                 // Comparing the whole list also proves that Ala's line left no entry.
                 QCOMPARE(m_notices, (QList<Notice>{{u"Bob"_s, u"cześć"_s, 1}}));
             }},
        };
        // A misspelt name would otherwise yield an empty std::function, and calling that throws.
        QVERIFY(triggers.contains(trigger) && effects.contains(effect));
        triggers[trigger]();
        if (QTest::currentTestFailed())
            return;
        effects[effect]();
        QCOMPARE(m_errors, QStringList());
    }

private:
    MainWindow &mainWindow() { return m_windows->mainWindow(); }

    void join()
    {
        // The folder's bare name resolves because initTestCase() made its parent the current
        // directory.
        QVERIFY(joinThroughWindow(m_windows->settingsWindow(), QFileInfo(m_dir->path()).fileName(), u"Ala"_s));
    }

    // Unlocks the retorts window with the default password and takes one row, as a user does.
    void chooseRetort(int row)
    {
        auto *retorts = control<QDialog>(mainWindow(), QStringLiteral("retortsWindow"));
        control<QLineEdit>(retorts, u"passwordField"_s)->setText(u"Uzo"_s);
        control<QPushButton>(retorts, u"unlockButton"_s)->click();
        // Rows count from 0, so row 15 is the sixteenth retort; it must be current before the
        // insert button is clicked.
        control<QListWidget>(retorts, u"retortsList"_s)->setCurrentRow(row);
        control<QPushButton>(retorts, u"insertButton"_s)->click();
    }

    TestSettings m_settings;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Startup> m_windows;
    QStringList m_errors;
    QList<Notice> m_notices;
};

QTEST_MAIN(OwnerTest)
#include "tst_owner.moc"
