/*
 * Opens accessory windows from the main window through two tool buttons and one action, and checks
 * by title which modal window came up. One MainWindow with its three accessory windows is built
 * once and shared by the data rows. A row queues a zero timer first and then sets off the opener,
 * so that the timer runs inside the modal window's event loop, notes the title and closes the
 * window. Control then returns from the opener to the comparisons.
 */
#include "app/MainWindow.h"
#include "app/MessageComposer.h"
#include "forms/kodAdd.h"
#include "forms/kodMessage.h"
#include "forms/kodOdzywki.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalGuard.h"
#include "tests/support/TempDataHome.h"
#include "tests/support/TestSettings.h"
#include "widgets/ErrorDisplay.h"

#include <QAction>
#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

// The main window opens each accessory window modally and goes on when it closes.
class AccessoryOpenersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_settings.isValid());
        ErrorDisplay::setSink([this](const QString &text) { m_shown << text; });
        m_main = new MainWindow;
        m_main->setAccessoryWindows(new TfmOdzywki(m_main), new TfmAdd(m_main), new TfmMessage(m_main));
        m_main->show();
    }
    void cleanupTestCase()
    {
        // The window goes before the sink does, so a text shown during its destruction still has
        // somewhere to go.
        delete m_main;
        ErrorDisplay::setSink({});
    }

    void opensModally_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("title");
        QTest::newRow("Odzywki...") << u"retortsButton"_s << QStringLiteral("fmOdzywki");
        QTest::newRow("Dodatki...") << u"toolsButton"_s << QStringLiteral("fmAdd");
        QTest::newRow("Napisz do autora") << u"writeToAuthorItem"_s << u"Wiadomość do autora"_s;
    }
    void opensModally()
    {
        QFETCH(QString, opener);
        QFETCH(QString, title);
        QString seen;
        // Queued first because the opener below does not return while its modal window is open. If
        // no modal window is up when this runs, seen stays empty and the title comparison fails.
        QTimer::singleShot(0, m_main, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal) {
                seen = modal->windowTitle();
                modal->close();
            }
        });
        const ModalGuard guard; // a window that opened too late for the check above
        if (opener == u"writeToAuthorItem")
            control<QAction>(*m_main, u"writeToAuthorItem"_s)->trigger();
        else
            m_main->findChild<QToolButton *>(opener)->click();
        QCOMPARE(seen, title);
        // The list is not cleared between rows, so a text shown in one row also fails the rows
        // after it.
        QCOMPARE(m_shown, QStringList());
    }

private:
    TempDataHome m_dataHome; // the history of the joins made here
    TestSettings m_settings;
    MainWindow *m_main = nullptr;
    QStringList m_shown;
};

QTEST_MAIN(AccessoryOpenersTest)
#include "tst_accessoryopeners.moc"
