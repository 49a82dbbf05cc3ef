/*
 * Tests the password-locked list of ready phrases and the way a chosen phrase reaches the message
 * field of the main window. One MainWindow serves the whole run, and init() resets its field
 * before each test function and row. The tests make their own TfmOdzywki and connect its
 * retortChosen signal to the composer, so a choice travels from the list through the signal into
 * messageField. Modal steps are queued on a zero timer before exec(), because exec() does not
 * return until the window closes.
 */
#include "app/MainWindow.h"
#include "app/MessageComposer.h"
#include "forms/Retorts.h"
#include "forms/kodOdzywki.h"
#include "platform/Settings.h"
#include "store/Cp1250.h"
#include "tests/support/Controls.h"
#include "tests/support/ModalGuard.h"
#include "tests/support/TempDataHome.h"
#include "tests/support/TestSettings.h"
#include "widgets/ErrorDisplay.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The empty test has to come first, because back() needs at least one character.
bool endsInPunctuation(const QString &row) { return !row.isEmpty() && u".,!?;:)"_s.contains(row.back()); }

// Exactly one blank: "ab " passes, while "ab" and "ab" with two blanks fail.
bool endsInOneBlank(const QString &row) { return row.endsWith(QLatin1Char(' ')) && !row.endsWith(u"  "_s); }

} // namespace

class RetortsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_settings.isValid());
        ErrorDisplay::setSink([this](const QString &text) { m_shown << text; });
        m_main = new MainWindow;
    }
    void cleanupTestCase()
    {
        // The window is destroyed while the sink is still set, so a text shown on the way out is
        // still collected.
        delete m_main;
        ErrorDisplay::setSink({});
    }
    void init()
    {
        m_shown.clear();
        // A known text and a cleared modified flag let ok() tell an insertion from a field left
        // alone.
        control<QLineEdit>(*m_main, u"messageField"_s)->setText(u"przed"_s);
        control<QLineEdit>(*m_main, u"messageField"_s)->setModified(false);
    }

    // Each row is ready to send as it is: a whole phrase, with the blank that a following word
    // needs, in characters that the chat's code page holds.
    void rowsHaveTheirForm()
    {
        const QStringList &rows = Retorts::rows();
        QVERIFY(!rows.isEmpty());
        for (const QString &row : rows) {
            QVERIFY2(row.size() >= 21 && row.size() <= 75, qPrintable(row));
            QVERIFY2(endsInOneBlank(row) || endsInPunctuation(row), qPrintable(row));
            QVERIFY2(!row.startsWith(QLatin1Char(' ')), qPrintable(row));
            // A character that the conversion drops or replaces makes the result differ from the
            // row.
            QVERIFY2(store::cp1250::normalized(row) == row, qPrintable(row));
        }
        // The set drops duplicates, so equal sizes mean that no phrase occurs twice.
        QCOMPARE(QSet<QString>(rows.begin(), rows.end()).size(), rows.size());
    }

    void listShowsTheRowsInOrder()
    {
        TfmOdzywki window(m_main);
        connect(&window, &TfmOdzywki::retortChosen, &m_main->composer(), &MessageComposer::putText);
        QCOMPARE(control<QListWidget>(window, u"retortsList"_s)->count(), Retorts::rows().size());
        for (int i = 0; i < control<QListWidget>(window, u"retortsList"_s)->count(); ++i)
            QCOMPARE(control<QListWidget>(window, u"retortsList"_s)->item(i)->text(), Retorts::rows().at(i));
        // Filling the list must not select a row; the "no row chosen" case of ok() starts from
        // this state.
        QCOMPARE(control<QListWidget>(window, u"retortsList"_s)->selectedItems().size(), 0);
    }

    void password_data()
    {
        QTest::addColumn<QString>("changedTo"); // empty: the password as installed
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("unlocks");
        QTest::newRow("right") << QString() << u"Uzo"_s << true;
        QTest::newRow("lower case") << QString() << u"uzo"_s << false;
        QTest::newRow("upper case") << QString() << u"UZO"_s << false;
        QTest::newRow("blank before") << QString() << u" Uzo"_s << false;
        QTest::newRow("blank after") << QString() << u"Uzo "_s << false;
        QTest::newRow("empty") << QString() << QString() << false;
        // These two rows show that a changed password replaces the installed one instead of being
        // accepted beside it.
        QTest::newRow("changed: the new one") << u"Tajne hasło"_s << u"Tajne hasło"_s << true;
        QTest::newRow("changed: the old one") << u"Tajne hasło"_s << u"Uzo"_s << false;
    }
    void password()
    {
        QFETCH(QString, changedTo);
        QFETCH(QString, typed);
        QFETCH(bool, unlocks);
        if (!changedTo.isEmpty())
            Settings::setRetortsPassword(changedTo);
        // Runs on every way out of the function, including the early return of a failed
        // comparison. Without it the changed password would stay in the settings and fail later
        // rows and tests that unlock with the installed one.
        const auto restore = qScopeGuard([&] {
            if (!changedTo.isEmpty())
                Settings::setRetortsPassword(u"Uzo"_s);
        });
        TfmOdzywki window(m_main);
        connect(&window, &TfmOdzywki::retortChosen, &m_main->composer(), &MessageComposer::putText);
        // A child widget reports isVisible() as false while its window is hidden, so the
        // visibility checks below need the window shown.
        window.show();
        control<QLineEdit>(window, u"passwordField"_s)->setText(typed);
        control<QPushButton>(window, u"unlockButton"_s)->click();

        // The two groups change places: a wrong password leaves the password group up, the right
        // one hides it and brings up the list with its insert button.
        QCOMPARE(control<QGroupBox>(window, u"passwordGroup"_s)->isVisible(), !unlocks);
        QCOMPARE(control<QGroupBox>(window, u"retortsGroup"_s)->isVisible(), unlocks);
        QCOMPARE(control<QPushButton>(window, u"insertButton"_s)->isVisible(), unlocks);
        // The typed text stays in the field after a right try as well as after a wrong one.
        QCOMPARE(control<QLineEdit>(window, u"passwordField"_s)->text(), typed);
        // A wrong try paints the field red and a right one has the application's own colour. An
        // empty field counts as a wrong try too.
        QCOMPARE(control<QLineEdit>(window, u"passwordField"_s)->palette().color(QPalette::Base),
                 unlocks ? QApplication::palette().color(QPalette::Base) : QColor(255, 0, 0));
        QCOMPARE(m_shown, QStringList());
    }

    // Locked and unlocked, like the chosen row, belong to the one window object.
    void stateSurvivesReopening()
    {
        TfmOdzywki window(m_main);
        connect(&window, &TfmOdzywki::retortChosen, &m_main->composer(), &MessageComposer::putText);
        // The first opening leaves a failed try behind, the second finds it and then unlocks and
        // picks a row, and the third finds both of those. The same window object has to serve all
        // three.
        openAndClose(window, [&] {
            control<QLineEdit>(window, u"passwordField"_s)->setText(u"uzo"_s);
            control<QPushButton>(window, u"unlockButton"_s)->click();
        });
        openAndClose(window, [&] {
            QVERIFY(control<QGroupBox>(window, u"passwordGroup"_s)->isVisible());
            QCOMPARE(control<QLineEdit>(window, u"passwordField"_s)->text(), u"uzo"_s);
            QCOMPARE(control<QLineEdit>(window, u"passwordField"_s)->palette().color(QPalette::Base),
                     QColor(255, 0, 0));
            control<QLineEdit>(window, u"passwordField"_s)->setText(u"Uzo"_s);
            control<QPushButton>(window, u"unlockButton"_s)->click();
            QCOMPARE(control<QLineEdit>(window, u"passwordField"_s)->palette().color(QPalette::Base),
                     QApplication::palette().color(QPalette::Base));
            // Rows count from 0, so this is the sixteenth phrase.
            control<QListWidget>(window, u"retortsList"_s)->setCurrentRow(15);
        });
        openAndClose(window, [&] {
            QVERIFY(control<QGroupBox>(window, u"retortsGroup"_s)->isVisible());
            QVERIFY(control<QPushButton>(window, u"insertButton"_s)->isVisible());
            QVERIFY(!control<QGroupBox>(window, u"passwordGroup"_s)->isVisible());
            QCOMPARE(control<QListWidget>(window, u"retortsList"_s)->selectedItems().size(), 1);
            QCOMPARE(control<QListWidget>(window, u"retortsList"_s)->currentRow(), 15);
        });
        // The insert button is not clicked in this test, so picking a row and closing the window
        // must leave the message field as init() set it.
        QCOMPARE(control<QLineEdit>(*m_main, u"messageField"_s)->text(), u"przed"_s);
    }

    void ok_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("tekst");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<QStringList>("shown");
        // With no current row the insertion reports index -1 and leaves the field unmodified, yet
        // the dialog still closes as accepted.
        QTest::newRow("no row chosen") << -1 << u"przed"_s << false << QStringList{u"List index out of bounds (-1)"_s};
        // The phrase replaces "przed" instead of being added to it, its last blank survives, and
        // the field counts as modified, as if the user had typed.
        QTest::newRow("row 16, blank kept") << 15 << u"Antyka się nie tyka. "_s << true << QStringList();
        QTest::newRow("row 57") << 56 << u"Szmery-bajery, nawijki-kijki."_s << true << QStringList();
    }
    void ok()
    {
        QFETCH(int, row);
        QFETCH(QString, tekst);
        QFETCH(bool, modified);
        QFETCH(QStringList, shown);
        TfmOdzywki window(m_main);
        connect(&window, &TfmOdzywki::retortChosen, &m_main->composer(), &MessageComposer::putText);
        control<QLineEdit>(window, u"passwordField"_s)->setText(u"Uzo"_s);
        // Unlocking works before the window is shown, since click() does not need a visible
        // button; exec() below then opens it already unlocked.
        control<QPushButton>(window, u"unlockButton"_s)->click();
        // For -1 the list is left untouched, which gives the state of a user who chose nothing.
        if (row >= 0)
            control<QListWidget>(window, u"retortsList"_s)->setCurrentRow(row);

        QTimer::singleShot(0, &window, [&] { control<QPushButton>(window, u"insertButton"_s)->click(); });
        // Made before exec(), because no line after that call runs while the window is open.
        const ModalGuard guard;
        QCOMPARE(window.exec(), int(QDialog::Accepted));

        QCOMPARE(control<QLineEdit>(*m_main, u"messageField"_s)->text(), tekst);
        QCOMPARE(control<QLineEdit>(*m_main, u"messageField"_s)->isModified(), modified);
        QCOMPARE(m_shown, shown);
    }

    void escapeAndLockedEnterKeepItOpen()
    {
        TfmOdzywki window(m_main);
        connect(&window, &TfmOdzywki::retortChosen, &m_main->composer(), &MessageComposer::putText);
        window.show();
        // The key events and focus changes below are meant for a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        control<QLineEdit>(window, u"passwordField"_s)->setFocus();
        QTest::keyClick(control<QLineEdit>(window, u"passwordField"_s), Qt::Key_Return);
        // Escape would normally reject a QDialog and hide it, which the visibility check below
        // would notice.
        QTest::keyClick(control<QLineEdit>(window, u"passwordField"_s), Qt::Key_Escape);
        control<QPushButton>(window, u"unlockButton"_s)->setFocus();
        QTest::keyClick(control<QPushButton>(window, u"unlockButton"_s), Qt::Key_Return);
        QVERIFY(window.isVisible());
        QVERIFY(control<QGroupBox>(window, u"passwordGroup"_s)->isVisible());
        // The field is empty, and an empty try turns it red in password(), so the plain colour
        // shows that neither Return key set off an unlocking try.
        QCOMPARE(control<QLineEdit>(window, u"passwordField"_s)->palette().color(QPalette::Base),
                 QApplication::palette().color(QPalette::Base));
    }

private:
    TempDataHome m_dataHome; // the history of the joins made here
    // Opens the window modally, runs the step inside, then closes it as the close box does.
    void openAndClose(TfmOdzywki &window, const std::function<void()> &step)
    {
        // Queued on the window before exec() starts, so the step runs with the window open and
        // close() then lets exec() return.
        QTimer::singleShot(0, &window, [&] {
            step();
            window.close();
        });
        const ModalGuard guard;
        // Closing without the insert button counts as a rejection, unlike the Accepted that ok()
        // expects.
        QCOMPARE(window.exec(), int(QDialog::Rejected));
        QVERIFY2(!guard.fired(), "a check inside the window failed");
    }

    TestSettings m_settings;
    MainWindow *m_main = nullptr;
    QStringList m_shown;
};

QTEST_MAIN(RetortsTest)
#include "tst_retorts.moc"
