/*
 * Checks the windows, controls, timers and texts of a freshly started program against fixed
 * expected values. A single Startup is built in initTestCase() and shared by all the tests, which
 * reach its controls through the accessors inherited from StartupControls. Because of that
 * sharing, a test that changes something must leave the state the later ones expect: no one
 * joined, and the settings fields empty. Errors reported during start are collected in a list and
 * must stay absent.
 */
#include "app/MainWindow.h"
#include "app/MessageComposer.h"
#include "app/Startup.h"
#include "forms/kodAdd.h"
#include "forms/kodMessage.h"
#include "forms/kodOdzywki.h"
#include "forms/kodSet.h"
#include "store/ChatLog.h"
#include "tests/support/Controls.h"
#include "tests/support/StartupControls.h"
#include "tests/support/TempDataHome.h"
#include "widgets/ConversationView.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/StatusBar.h"
#include "widgets/Timer.h"

#include <QAbstractButton>
#include <QDir>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The program as it stands right after start, before anyone joins.
class StartupTest : public QObject, private StartupControls {
    Q_OBJECT
public:
    // The base is constructed before the member m_windows, and a unique_ptr cannot be copied, so
    // the base can do no more than refer to it. The accessors become usable once initTestCase()
    // has filled the pointer.
    StartupTest() : StartupControls(m_windows) {}
private slots:
    void initTestCase()
    {
        // Test mode sends QStandardPaths to separate test locations. It is switched on before
        // Startup is built, so that paths looked up during construction already point there.
        QStandardPaths::setTestModeEnabled(true);
        ErrorDisplay::setSink([this](const QString &text) { m_errors << text; });
        // Start in an empty folder: at start the program reads and writes no chat file.
        QVERIFY(m_cwd.isValid());
        QDir::setCurrent(m_cwd.path());
        // Built last, so that errors during start reach the sink and any file written to the
        // current directory lands in the empty folder.
        m_windows = std::make_unique<Startup>();
    }
    // m_errors is declared after m_windows and would be destroyed before it. Resetting here lets
    // anything reported while the windows close reach a list that still exists.
    void cleanupTestCase() { m_windows.reset(); }

    void fiveWindowsInOrder()
    {
        // Created in their order, the others as the main window's.
        QWidget *const settingsWindow = &settings();
        auto *const message = control<QWidget>(mainWindow(), QStringLiteral("messageWindow"));
        auto *const retorts = control<QWidget>(mainWindow(), QStringLiteral("retortsWindow"));
        auto *const tools = control<QWidget>(mainWindow(), QStringLiteral("toolsWindow"));
        const QList<QObject *> expected{settingsWindow, message, retorts, tools};
        QList<QObject *> owned = mainWindow().children();
        // children() keeps the order in which children were added. Dropping the unrelated ones
        // leaves that order intact, so the comparison checks both that all four windows are
        // present and that they were created in sequence.
        owned.removeIf([&](QObject *child) { return !expected.contains(child); });
        QCOMPARE(owned, expected);

        QCOMPARE(mainWindow().windowTitle(), QStringLiteral("Czatowik"));
        QCOMPARE(settings().windowTitle(), QStringLiteral("Ustawienia"));
        QCOMPARE(message->windowTitle(), QStringLiteral("Wiadomość do autora"));
        QCOMPARE(retorts->windowTitle(), QStringLiteral("fmOdzywki"));
        QCOMPARE(tools->windowTitle(), QStringLiteral("fmAdd"));

        QVERIFY(mainWindow().isVisible());
        QVERIFY(settings().isVisible());
        QVERIFY(!message->isVisible());
        QVERIFY(!retorts->isVisible());
        QVERIFY(!tools->isVisible());
        QVERIFY(m_errors.isEmpty());
        // The folder was empty before start, so any entry found here would have been written by
        // the program.
        QVERIFY(QDir(m_cwd.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    void mainWindowIsFixedWithCloseBoxOnly()
    {
        QCOMPARE(mainWindow().size(), QSize(680, 515));
        // Equal minimum and maximum sizes are what stop the user from resizing the window.
        QCOMPARE(mainWindow().minimumSize(), QSize(680, 515));
        QCOMPARE(mainWindow().maximumSize(), QSize(680, 515));
        QCOMPARE(mainWindow().pos(), QPoint(199, 161));
        const Qt::WindowFlags flags = mainWindow().windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    }

    void controlGeometry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry"); // within the control's own parent
        QTest::addColumn<bool>("shown");
        QTest::newRow("usersList") << "usersList" << QRect(559, 0, 121, 399) << true;
        QTest::newRow("usersSeparator") << "usersSeparator" << QRect(558, 0, 1, 399) << true;
        // The upper row fills the width exactly: 558 for the conversation, 1 for the separator and
        // 121 for the list make 680.
        QTest::newRow("conversationView") << "conversationView" << QRect(0, 0, 558, 399) << true;
        // The heights add up too: the panel starts at 399 and ends at 496, where the status bar
        // begins, and 496 + 19 = 515, the window's height. A change to one of these needs matching
        // changes in its neighbours.
        QTest::newRow("composePanel") << "composePanel" << QRect(0, 399, 680, 97) << true;
        QTest::newRow("composeBackground") << "composeBackground" << QRect(1, 1, 678, 95) << true;
        QTest::newRow("messageField") << "messageField" << QRect(16, 24, 543, 21) << true;
        QTest::newRow("sendButton") << "sendButton" << QRect(584, 24, 75, 22) << true;
        QTest::newRow("optionsGroup") << "optionsGroup" << QRect(16, 48, 641, 43) << true;
        QTest::newRow("saveButton") << "saveButton" << QRect(24, 16, 105, 22) << true;
        QTest::newRow("toolsButton") << "toolsButton" << QRect(384, 16, 105, 22) << true;
        QTest::newRow("statusBar") << "statusBar" << QRect(0, 496, 680, 19) << true;
        // The one control in this table that starts hidden.
        QTest::newRow("sendProgress") << "sendProgress" << QRect(528, 498, 150, 16) << false;
    }
    void controlGeometry()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(bool, shown);
        auto *control = mainWindow().findChild<QWidget *>(name);
        QVERIFY2(control, qPrintable(name));
        QCOMPARE(control->geometry(), geometry);
        // isVisible() is true only when the ancestors are shown as well, so these rows rely on the
        // main window being open.
        QCOMPARE(control->isVisible(), shown);
    }

    void captions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::newRow("messageLabel") << "messageLabel"
                                      << "Tekst:";
        QTest::newRow("sendButton") << "sendButton" << QStringLiteral("Wyślij !");
        // The surrounding spaces belong to the caption; the comparison does not trim them.
        QTest::newRow("optionsGroup") << "optionsGroup"
                                      << "   Opcje...  ";
        QTest::newRow("saveButton") << "saveButton" << QStringLiteral("Zapisz rozmowę...");
        QTest::newRow("hideTextButton") << "hideTextButton"
                                        << "Ukryj tekst...";
        QTest::newRow("retortsButton") << "retortsButton"
                                       << "Odzywki...";
        QTest::newRow("toolsButton") << "toolsButton"
                                     << "Dodatki...";
    }
    void captions()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QObject *control = mainWindow().findChild<QObject *>(name);
        QVERIFY2(control, qPrintable(name));
        // A group box keeps its caption in "title", while the labels and buttons use "text".
        // Reading by property name avoids a cast for each class, and a control without that
        // property would give an empty string and fail.
        const QString shown = control->property(qobject_cast<QGroupBox *>(control) ? "title" : "text").toString();
        QCOMPARE(shown, caption);
    }

    void sendProgressLiesOverTheStatusBarsEnd()
    {
        QCOMPARE(sendProgress()->minimum(), 0);
        QCOMPARE(sendProgress()->maximum(), 100);
        const QObjectList siblings = mainWindow().children();
        QVERIFY(siblings.indexOf(sendProgress()) > siblings.indexOf(statusBar())); // drawn above
        // Both rectangles are in the main window's coordinates. The bar's right edge is 528 + 150
        // = 678 of 680 and its bottom is 498 + 16 = 514 of 515, so it fits inside.
        QVERIFY(statusBar()->geometry().contains(sendProgress()->geometry()));
    }

    void conversationViewsStartWithTheBanner()
    {
        const QStringList banner = store::ChatLog::bannerLines();
        QCOMPARE(conversationView()->toPlainText(), banner.join(QLatin1Char('\n')));
        // QCOMPARE needs the same type on both sides, hence the explicit qsizetype.
        QCOMPARE(conversationView()->lineStore().lineCount(), qsizetype(4));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(conversationView()->lineStore().line(i), banner.at(i));
        // Index 4 is one past the last line; the store answers with an empty string.
        QCOMPARE(conversationView()->lineStore().line(4), QString());
    }

    void conversationViewIsReadOnlyWithBothScrollBars()
    {
        ConversationView *view = conversationView();
        const QString before = view->toPlainText();
        // A letter, a deletion and a new line are each tried, since an editable view would react
        // to all three.
        QTest::keyClicks(view, QStringLiteral("abc"));
        QTest::keyClick(view, Qt::Key_Backspace);
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(view->toPlainText(), before);
        view->selectAll();
        // Being read-only must not prevent selecting the text.
        QCOMPARE(view->selectedText(), before);
        QCOMPARE(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // The stand-in faces keep the layout's pixel heights.
        QCOMPARE(QFontInfo(view->font()).pixelSize(), 13);
        // QFontInfo describes the font actually matched, whereas QFont would only repeat what was
        // requested.
        QVERIFY(QFontInfo(view->font()).bold());
        QCOMPARE(QFontInfo(messageField()->font()).pixelSize(), 11);
    }

    void timersOff_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("interval");
        // The number is an index into the array in timersOff(), so the rows and that array must be
        // kept in step.
        QTest::newRow("usersPollTimer") << 0 << 3000;
        QTest::newRow("logPollTimer") << 1 << 1000;
        QTest::newRow("aboutTimer") << 2 << 5000;
        QTest::newRow("authorTimer") << 3 << 5000;
    }
    void timersOff()
    {
        QFETCH(int, which);
        QFETCH(int, interval);
        // The two polling timers are looked up under the room, the other two under the main
        // window.
        const QTimer *timers[] = {control<QTimer>(room(), QStringLiteral("usersPollTimer")),
                                  control<QTimer>(room(), QStringLiteral("logPollTimer")),
                                  control<QTimer>(mainWindow(), QStringLiteral("aboutTimer")),
                                  control<QTimer>(mainWindow(), QStringLiteral("authorTimer"))};
        // The interval is set from the start although the timer is not yet running.
        QVERIFY(!timers[which]->isActive());
        QCOMPARE(timers[which]->interval(), interval);
    }

    void statusBarHasNoPanels()
    {
        // Panels belong to the joined state; before that the bar has neither panels nor simple
        // text.
        QCOMPARE(statusBar()->panelCount(), 0);
        QCOMPARE(statusBar()->simpleText(), QString());
    }

    void settingsWindowOnTopAndCentred()
    {
        const Qt::WindowFlags flags = settings().windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        // CustomizeWindowHint turns off the default title bar hints, so the close button and
        // system menu stay away unless asked for.
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));
        QCOMPARE(settings().size(), QSize(383, 163));
        QCOMPARE(settings().minimumSize(), settings().maximumSize());
        const QPoint offset = settings().frameGeometry().center() - mainWindow().frameGeometry().center();
        // The frames' centres may differ by two pixels in total, leaving room for rounding: an
        // offset of (1, 1) passes, one of (2, 1) does not.
        QVERIFY2(offset.manhattanLength() <= 2,
                 qPrintable(QStringLiteral("off by %1,%2").arg(offset.x()).arg(offset.y())));
    }

    void settingsFieldsAndLimits()
    {
        QCOMPARE(folderField()->maxLength(), 17);
        QCOMPARE(nickField()->maxLength(), 13);
        QCOMPARE(folderLabel()->text(), QStringLiteral("Nazwa serwera:"));
        QCOMPARE(nickLabel()->text(), QStringLiteral("Nick (lub imię)"));
        QCOMPARE(joinButton()->text(), QStringLiteral("OK"));
        QCOMPARE(settingsGroup()->title(), QStringLiteral("Ustawienia"));
        // Enter in a field must not press OK.
        QVERIFY(!joinButton()->isDefault());
        // Push buttons inside a QDialog are auto-default unless told otherwise, and Enter can
        // press such a button even when isDefault() is false. Both properties therefore have to be
        // off.
        QVERIFY(!joinButton()->autoDefault());
        QCOMPARE(joinStatus()->simpleText(), QString());
        // Holds only while no earlier test has joined a folder.
        QVERIFY(room().serverDir().isEmpty() && room().nick().isEmpty() && !settings().loggedIn());
    }

    void enterInASettingsFieldDoesNothing()
    {
        // Both fields are filled in, so that missing input cannot be the reason why nothing
        // happens.
        folderField()->setText(QStringLiteral("."));
        nickField()->setText(QStringLiteral("Ala"));
        QTest::keyClick(nickField(), Qt::Key_Return);
        QVERIFY(joinStatus()->simpleText().isEmpty());
        QVERIFY(room().serverDir().isEmpty());
        // Emptied again because later tests share the same window.
        folderField()->clear();
        nickField()->clear();
    }

    void tabMovesBetweenMessageFieldAndSendButtonOnly()
    {
        mainWindow().activateWindow();
        // QApplication::focusWidget() reports a widget only while its window is active, so the
        // test waits for activation before setting the focus.
        QVERIFY(QTest::qWaitForWindowActive(&mainWindow()));
        messageField()->setFocus();
        QCOMPARE(QApplication::focusWidget(), messageField());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), sendButton());
        // The second Tab returns to the start, which proves that the cycle has just two stops.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), messageField());
        // With two stops, going backwards from the message field also leads to the send button.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), sendButton());
    }

private:
    TempDataHome m_dataHome; // the history of the joins made here
    // Declared before m_windows, so the folder outlives the program started in it.
    QTemporaryDir m_cwd;
    std::unique_ptr<Startup> m_windows;
    QStringList m_errors;
};

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
