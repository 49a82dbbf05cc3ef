#include "app/kodMainForm.h"
#include "forms/Retorts.h"
#include "forms/kodOdzywki.h"
#include "platform/Settings.h"
#include "store/Cp1250.h"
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

bool endsInPunctuation(const QString &row) { return !row.isEmpty() && u".,!?;:)"_s.contains(row.back()); }

bool endsInOneBlank(const QString &row) { return row.endsWith(QLatin1Char(' ')) && !row.endsWith(u"  "_s); }

} // namespace

class RetortsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_settings.isValid());
        ErrorDisplay::setSink([this](const QString &text) { m_shown << text; });
        m_main = new TMainForm;
    }
    void cleanupTestCase()
    {
        delete m_main;
        ErrorDisplay::setSink({});
    }
    void init()
    {
        m_shown.clear();
        m_main->Tekst->setText(u"przed"_s);
        m_main->Tekst->setModified(false);
    }

    void rowsHaveTheirForm()
    {
        const QStringList &rows = Retorts::rows();
        QCOMPARE(rows.size(), 66);
        QCOMPARE(rows.at(15), u"Antyka się nie tyka. "_s);
        QCOMPARE(rows.at(39), u"Mów wolniej i dużymi literami! "_s);
        QCOMPARE(rows.at(56), u"Szmery-bajery, nawijki-kijki."_s);
        QVERIFY(rows.first().startsWith(u"Chodziaż"_s));
        QVERIFY(rows.last().startsWith(u"Masz morde"_s));

        int blankEnded = 0;
        int punctuationEnded = 0;
        for (const QString &row : rows) {
            QVERIFY2(row.size() >= 21 && row.size() <= 75, qPrintable(row));
            QVERIFY2(endsInOneBlank(row) || endsInPunctuation(row), qPrintable(row));
            QVERIFY2(!row.startsWith(QLatin1Char(' ')), qPrintable(row));
            QVERIFY2(store::cp1250::normalized(row) == row, qPrintable(row));
            blankEnded += endsInOneBlank(row);
            punctuationEnded += endsInPunctuation(row);
        }
        QCOMPARE(blankEnded, 52);
        QCOMPARE(punctuationEnded, 14);
        QCOMPARE(QSet<QString>(rows.begin(), rows.end()).size(), rows.size());
    }

    void listShowsTheRowsInOrder()
    {
        TfmOdzywki window(m_main);
        QCOMPARE(window.Odzywki->count(), Retorts::rows().size());
        for (int i = 0; i < window.Odzywki->count(); ++i)
            QCOMPARE(window.Odzywki->item(i)->text(), Retorts::rows().at(i));
        QCOMPARE(window.Odzywki->selectedItems().size(), 0);
    }

    void password_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("unlocks");
        QTest::newRow("right") << u"Uzo"_s << true;
        QTest::newRow("lower case") << u"uzo"_s << false;
        QTest::newRow("upper case") << u"UZO"_s << false;
        QTest::newRow("blank before") << u" Uzo"_s << false;
        QTest::newRow("blank after") << u"Uzo "_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    void password()
    {
        QFETCH(QString, typed);
        QFETCH(bool, unlocks);
        TfmOdzywki window(m_main);
        window.show();
        window.Edit1->setText(typed);
        window.Button1->click();

        QCOMPARE(window.GroupBox2->isVisible(), !unlocks);
        QCOMPARE(window.GroupBox1->isVisible(), unlocks);
        QCOMPARE(window.BitBtn1->isVisible(), unlocks);
        QCOMPARE(window.Edit1->text(), typed);
        QCOMPARE(window.Edit1->palette().color(QPalette::Base),
                 unlocks ? QApplication::palette().color(QPalette::Base) : QColor(255, 0, 0));
        QCOMPARE(m_shown, QStringList());
    }

    // Locked and unlocked, like the chosen row, belong to the one window object.
    void stateSurvivesReopening()
    {
        TfmOdzywki window(m_main);
        openAndClose(window, [&] {
            window.Edit1->setText(u"uzo"_s);
            window.Button1->click();
        });
        openAndClose(window, [&] {
            QVERIFY(window.GroupBox2->isVisible());
            QCOMPARE(window.Edit1->text(), u"uzo"_s);
            QCOMPARE(window.Edit1->palette().color(QPalette::Base), QColor(255, 0, 0));
            window.Edit1->setText(u"Uzo"_s);
            window.Button1->click();
            QCOMPARE(window.Edit1->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
            window.Odzywki->setCurrentRow(15);
        });
        openAndClose(window, [&] {
            QVERIFY(window.GroupBox1->isVisible());
            QVERIFY(window.BitBtn1->isVisible());
            QVERIFY(!window.GroupBox2->isVisible());
            QCOMPARE(window.Odzywki->selectedItems().size(), 1);
            QCOMPARE(window.Odzywki->currentRow(), 15);
        });
        QCOMPARE(m_main->Tekst->text(), u"przed"_s);
    }

    void ok_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("tekst");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("no row chosen") << -1 << u"przed"_s << false << QStringList{u"List index out of bounds (-1)"_s};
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
        window.Edit1->setText(u"Uzo"_s);
        window.Button1->click();
        if (row >= 0)
            window.Odzywki->setCurrentRow(row);

        QTimer::singleShot(0, &window, [&] { window.BitBtn1->click(); });
        QTimer::singleShot(5000, &window, &QDialog::reject); // only if OK failed to close it
        QCOMPARE(window.exec(), int(QDialog::Accepted));

        QCOMPARE(m_main->Tekst->text(), tekst);
        QCOMPARE(m_main->Tekst->isModified(), modified);
        QCOMPARE(m_shown, shown);
    }

    void escapeAndLockedEnterKeepItOpen()
    {
        TfmOdzywki window(m_main);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.Edit1->setFocus();
        QTest::keyClick(window.Edit1, Qt::Key_Return);
        QTest::keyClick(window.Edit1, Qt::Key_Escape);
        window.Button1->setFocus();
        QTest::keyClick(window.Button1, Qt::Key_Return);
        QVERIFY(window.isVisible());
        QVERIFY(window.GroupBox2->isVisible());
        QCOMPARE(window.Edit1->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
    }

private:
    TempDataHome m_dataHome; // the history of the joins made here
    // Opens the window modally, runs the step inside, then closes it as the close box does.
    void openAndClose(TfmOdzywki &window, const std::function<void()> &step)
    {
        QTimer::singleShot(0, &window, [&] {
            step();
            window.close();
        });
        QCOMPARE(window.exec(), int(QDialog::Rejected));
    }

    TestSettings m_settings;
    TMainForm *m_main = nullptr;
    QStringList m_shown;
};

QTEST_MAIN(RetortsTest)
#include "tst_retorts.moc"
