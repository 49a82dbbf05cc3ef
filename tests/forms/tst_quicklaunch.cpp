#include "forms/kodAdd.h"
#include "tests/support/Controls.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/FakePrograms.h"
#include "tests/support/ModalGuard.h"
#include "tests/support/TestSettings.h"
#include "widgets/ErrorDisplay.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

class QuickLaunchTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_settings.isValid());
        ErrorDisplay::setSink([this](const QString &text) { m_shown << text; });
    }
    void cleanupTestCase() { ErrorDisplay::setSink({}); }
    void init() { m_shown.clear(); }

    // Every tool button starts the program that answers its own command line, and leaves the
    // window open for the next one.
    void buttonStartsItsTool_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("started");
        // Each row installs programs of several jobs so that a button wired to the wrong command
        // line starts the wrong one.
        const QStringList all = {
            u"xcalc"_s,   u"leafpad"_s,          u"audacious"_s, u"twinkle"_s, u"mtpaint"_s,
            u"gparted"_s, u"partitionmanager"_s, u"qdirstat"_s,  u"kmix"_s,    u"gnome-characters"_s,
            u"caja"_s,    u"parcellite"_s};
        // All twelve programs are present in this and the following rows, so the calculator button
        // passes by picking xcalc out of them, not by finding the one program there is.
        QTest::newRow("1") << u"calculatorButton"_s << u"Kalkulator"_s << all << u"xcalc"_s;
        QTest::newRow("2") << u"notepadButton"_s << u"Notatnik"_s << all << u"leafpad"_s;
        QTest::newRow("3") << u"cdPlayerButton"_s << u"Odtwarzacz CD"_s << all << u"audacious"_s;
        QTest::newRow("4") << u"phoneButton"_s << u"Telefon"_s << all << u"twinkle"_s;
        QTest::newRow("5") << u"paintButton"_s << u"Paint"_s << all << u"mtpaint"_s;
        QTest::newRow("6") << u"diskCheckButton"_s << u"Skandisk"_s << all << u"gparted"_s;
        QTest::newRow("7") << u"defragmentButton"_s << u"Defragmentacja"_s << all << u"partitionmanager"_s;
        QTest::newRow("8") << u"diskCleanupButton"_s << u"Porządkowanie dysku"_s << all << u"qdirstat"_s;
        QTest::newRow("9") << u"mixerButton"_s << u"Mixer"_s << all << u"kmix"_s;
        QTest::newRow("10") << u"characterMapButton"_s << u"Tablica znaków"_s << all << u"gnome-characters"_s;
        QTest::newRow("11") << u"fileManagerButton"_s << u"Eksplorator"_s << all << u"caja"_s;
        QTest::newRow("12") << u"clipboardButton"_s << u"Podgląd schowka"_s << all << u"parcellite"_s;
    }
    void buttonStartsItsTool()
    {
        QFETCH(QString, button);
        QFETCH(QString, caption);
        QFETCH(QStringList, installed);
        QFETCH(QString, started);
        FakePrograms programs;
        QVERIFY(programs.isValid());
        for (const QString &name : installed)
            programs.install(name);
        TfmAdd window;
        window.show();
        auto *tool = window.findChild<QToolButton *>(button);
        // A misspelt or missing button name ends the row here, before the pointer is used.
        QVERIFY(tool);
        QCOMPARE(tool->text(), caption);

        tool->click();
        // The start may be recorded after click() has returned, so the comparison is repeated
        // while events are processed.
        QTRY_COMPARE(programs.started(), QStringList{started});
        QVERIFY(window.isVisible());
        QCOMPARE(m_shown, QStringList());
    }

    void missingToolIsReportedAndWindowGoesOn()
    {
        FakePrograms programs;
        TfmAdd window;
        window.show();
        // Nothing is installed yet, so this click must end in the message. It is compared at once,
        // without waiting, so it has to be shown before click() returns.
        control<QToolButton>(window, u"cdPlayerButton"_s)->click();
        QCOMPARE(m_shown, QStringList{u"Ten program nie jest zainstalowany!"_s});
        QVERIFY(window.isVisible());

        // Installed after the window was made and after a failed click, so the button must look
        // for its program when clicked. It is also a different name from the xcalc of the table:
        // one button accepts several programs.
        programs.install(u"kcalc"_s);
        control<QToolButton>(window, u"calculatorButton"_s)->click();
        control<QToolButton>(window, u"calculatorButton"_s)->click();
        QTRY_COMPARE(programs.started(), (QStringList{u"kcalc"_s, u"kcalc"_s}));
        // Still the one message from the CD player button; the two successful starts added none.
        QCOMPARE(m_shown.size(), 1);
    }

    void closeButtonCancels()
    {
        TfmAdd window;
        // Queued before exec(), which blocks until the window closes.
        QTimer::singleShot(0, &window, [&] { control<QToolButton>(window, u"closeButton"_s)->click(); });
        const ModalGuard guard;
        QCOMPARE(window.exec(), int(QDialog::Rejected));
        // Rejected is also the result of a dialog closed in other ways, so the guard must not have
        // fired if the button is to get the credit.
        QVERIFY2(!guard.fired(), "the button did not close the window");
    }

private:
    FakeDesktop m_desktop; // empty: our table of names answers
    TestSettings m_settings;
    QStringList m_shown;
};

QTEST_MAIN(QuickLaunchTest)
#include "tst_quicklaunch.moc"
