#include "app/Startup.h"
#include "app/kodMainForm.h"
#include "forms/kodAdd.h"
#include "forms/kodMessage.h"
#include "forms/kodOdzywki.h"
#include "forms/kodSet.h"
#include "store/ChatLog.h"
#include "tests/support/TempDataHome.h"
#include "widgets/ConversationView.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/ShadowLog.h"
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
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        ErrorDisplay::setSink([this](const QString &text) { m_errors << text; });
        // Start in an empty folder: at start the program reads and writes no chat file.
        QVERIFY(m_cwd.isValid());
        QDir::setCurrent(m_cwd.path());
        m_windows = std::make_unique<Startup>();
    }
    void cleanupTestCase() { m_windows.reset(); }

    void fiveWindowsInOrder()
    {
        QVERIFY(MainForm && fmSet && fmMessage && fmOdzywki && fmAdd);
        // Created in their order, the others as the main window's.
        const QList<QObject *> expected{fmSet, fmMessage, fmOdzywki, fmAdd};
        QList<QObject *> owned = MainForm->children();
        owned.removeIf([&](QObject *child) { return !expected.contains(child); });
        QCOMPARE(owned, expected);

        QCOMPARE(MainForm->windowTitle(), QStringLiteral("Czatowik"));
        QCOMPARE(fmSet->windowTitle(), QStringLiteral("Ustawienia"));
        QCOMPARE(fmMessage->windowTitle(), QStringLiteral("Wiadomość do autora"));
        QCOMPARE(fmOdzywki->windowTitle(), QStringLiteral("fmOdzywki"));
        QCOMPARE(fmAdd->windowTitle(), QStringLiteral("fmAdd"));

        QVERIFY(MainForm->isVisible());
        QVERIFY(fmSet->isVisible());
        QVERIFY(!fmMessage->isVisible());
        QVERIFY(!fmOdzywki->isVisible());
        QVERIFY(!fmAdd->isVisible());
        QVERIFY(m_errors.isEmpty());
        QVERIFY(QDir(m_cwd.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    void mainWindowIsFixedWithCloseBoxOnly()
    {
        QCOMPARE(MainForm->size(), QSize(680, 515));
        QCOMPARE(MainForm->minimumSize(), QSize(680, 515));
        QCOMPARE(MainForm->maximumSize(), QSize(680, 515));
        QCOMPARE(MainForm->pos(), QPoint(199, 161));
        const Qt::WindowFlags flags = MainForm->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    }

    void controlGeometry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry"); // within the control's own parent
        QTest::addColumn<bool>("shown");
        QTest::newRow("Users") << "Users" << QRect(559, 0, 121, 399) << true;
        QTest::newRow("Panel4") << "Panel4" << QRect(558, 0, 1, 399) << true;
        QTest::newRow("Dialog") << "Dialog" << QRect(0, 0, 558, 399) << true;
        QTest::newRow("Panel1") << "Panel1" << QRect(0, 399, 680, 97) << true;
        QTest::newRow("belka1") << "belka1" << QRect(1, 1, 678, 95) << true;
        QTest::newRow("Tekst") << "Tekst" << QRect(16, 24, 543, 21) << true;
        QTest::newRow("Button1") << "Button1" << QRect(584, 24, 75, 22) << true;
        QTest::newRow("GroupBox1") << "GroupBox1" << QRect(16, 48, 641, 43) << true;
        QTest::newRow("SpeedButton1") << "SpeedButton1" << QRect(24, 16, 105, 22) << true;
        QTest::newRow("SpeedButton4") << "SpeedButton4" << QRect(384, 16, 105, 22) << true;
        QTest::newRow("Info") << "Info" << QRect(0, 496, 680, 19) << true;
        QTest::newRow("Bajer1") << "Bajer1" << QRect(528, 498, 150, 16) << false;
        QTest::newRow("dialog2") << "dialog2" << QRect(552, 392, 1, 1) << false;
    }
    void controlGeometry()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(bool, shown);
        auto *control = MainForm->findChild<QWidget *>(name);
        QVERIFY2(control, qPrintable(name));
        QCOMPARE(control->geometry(), geometry);
        QCOMPARE(control->isVisible(), shown);
    }

    void captions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Label1") << "Label1"
                                << "Tekst:";
        QTest::newRow("Button1") << "Button1" << QStringLiteral("Wyślij !");
        QTest::newRow("GroupBox1") << "GroupBox1"
                                   << "   Opcje...  ";
        QTest::newRow("SpeedButton1") << "SpeedButton1" << QStringLiteral("Zapisz rozmowę...");
        QTest::newRow("SpeedButton2") << "SpeedButton2"
                                      << "Ukryj tekst...";
        QTest::newRow("SpeedButton3") << "SpeedButton3"
                                      << "Odzywki...";
        QTest::newRow("SpeedButton4") << "SpeedButton4"
                                      << "Dodatki...";
    }
    void captions()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QObject *control = MainForm->findChild<QObject *>(name);
        QVERIFY2(control, qPrintable(name));
        const QString shown = control->property(qobject_cast<QGroupBox *>(control) ? "title" : "text").toString();
        QCOMPARE(shown, caption);
    }

    void bajerLiesOverTheStatusBarsEnd()
    {
        QCOMPARE(MainForm->Bajer1->minimum(), 0);
        QCOMPARE(MainForm->Bajer1->maximum(), 100);
        const QObjectList siblings = MainForm->children();
        QVERIFY(siblings.indexOf(MainForm->Bajer1) > siblings.indexOf(MainForm->Info)); // drawn above
        QVERIFY(MainForm->Info->geometry().contains(MainForm->Bajer1->geometry()));
    }

    void conversationViewsStartWithTheBanner()
    {
        const QStringList banner = store::ChatLog::bannerLines();
        QCOMPARE(MainForm->Dialog->toPlainText(), banner.join(QLatin1Char('\n')));
        QCOMPARE(MainForm->dialog2->lineCount(), qsizetype(4));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(MainForm->dialog2->line(i), banner.at(i));
        QCOMPARE(MainForm->dialog2->line(4), QString());
    }

    void conversationViewIsReadOnlyWithBothScrollBars()
    {
        ConversationView *view = MainForm->Dialog;
        const QString before = view->toPlainText();
        QTest::keyClicks(view, QStringLiteral("abc"));
        QTest::keyClick(view, Qt::Key_Backspace);
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(view->toPlainText(), before);
        view->selectAll();
        QCOMPARE(view->selectedText(), before);
        QCOMPARE(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // The stand-in faces keep the layout's pixel heights.
        QCOMPARE(QFontInfo(view->font()).pixelSize(), 13);
        QVERIFY(QFontInfo(view->font()).bold());
        QCOMPARE(QFontInfo(MainForm->Tekst->font()).pixelSize(), 11);
    }

    void timersOff_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("interval");
        QTest::newRow("Usr") << 0 << 3000;
        QTest::newRow("News") << 1 << 1000;
        QTest::newRow("About") << 2 << 5000;
        QTest::newRow("Author") << 3 << 5000;
    }
    void timersOff()
    {
        QFETCH(int, which);
        QFETCH(int, interval);
        const QTimer *timers[] = {MainForm->Usr, MainForm->News, MainForm->About, MainForm->Author};
        QVERIFY(!timers[which]->isActive());
        QCOMPARE(timers[which]->interval(), interval);
    }

    void statusBarHasNoPanels()
    {
        QCOMPARE(MainForm->Info->panelCount(), 0);
        QCOMPARE(MainForm->Info->simpleText(), QString());
    }

    void settingsWindowOnTopAndCentred()
    {
        const Qt::WindowFlags flags = fmSet->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));
        QCOMPARE(fmSet->size(), QSize(383, 163));
        QCOMPARE(fmSet->minimumSize(), fmSet->maximumSize());
        const QPoint offset = fmSet->frameGeometry().center() - MainForm->frameGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 2,
                 qPrintable(QStringLiteral("off by %1,%2").arg(offset.x()).arg(offset.y())));
    }

    void settingsFieldsAndLimits()
    {
        QCOMPARE(fmSet->Edit1->maxLength(), 17);
        QCOMPARE(fmSet->Edit2->maxLength(), 13);
        QCOMPARE(fmSet->Label1->text(), QStringLiteral("Nazwa serwera:"));
        QCOMPARE(fmSet->Label2->text(), QStringLiteral("Nick (lub imię)"));
        QCOMPARE(fmSet->Button2->text(), QStringLiteral("OK"));
        QCOMPARE(fmSet->GroupBox1->title(), QStringLiteral("Ustawienia"));
        // Enter in a field must not press OK.
        QVERIFY(!fmSet->Button2->isDefault());
        QVERIFY(!fmSet->Button2->autoDefault());
        QCOMPARE(fmSet->StatusBar1->simpleText(), QString());
        QVERIFY(fmSet->ServerDir().isEmpty() && fmSet->Nick().isEmpty() && !fmSet->LoggedIn());
    }

    void enterInASettingsFieldDoesNothing()
    {
        fmSet->Edit1->setText(QStringLiteral("."));
        fmSet->Edit2->setText(QStringLiteral("Ala"));
        QTest::keyClick(fmSet->Edit2, Qt::Key_Return);
        QVERIFY(fmSet->StatusBar1->simpleText().isEmpty());
        QVERIFY(fmSet->ServerDir().isEmpty());
        fmSet->Edit1->clear();
        fmSet->Edit2->clear();
    }

    void tabMovesBetweenTekstAndButton1Only()
    {
        MainForm->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(MainForm));
        MainForm->Tekst->setFocus();
        QCOMPARE(QApplication::focusWidget(), MainForm->Tekst);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), MainForm->Button1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), MainForm->Tekst);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), MainForm->Button1);
    }

private:
    TempDataHome m_dataHome; // the history of the joins made here
    QTemporaryDir m_cwd;
    std::unique_ptr<Startup> m_windows;
    QStringList m_errors;
};

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
