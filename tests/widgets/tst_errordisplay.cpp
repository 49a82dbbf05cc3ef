/*
 * Checks how error texts are finished for display and how exceptions become reports. A replaceable
 * sink takes the reports in place of the normal display, so guarded() can run here and its output
 * be compared; the sink is shared by the whole program and is reset after every test.
 */
#include "store/Error.h"
#include "widgets/ErrorDisplay.h"

#include <QtTest>

#include <stdexcept>

class ErrorDisplayTest : public QObject {
    Q_OBJECT
private slots:
    // The sink set below refers to a local list of its test, so it must not outlive that test.
    void cleanup() { ErrorDisplay::setSink({}); }

    // A full stop is added only after a letter or digit: "x" would gain one, "x)" and "x!" stay,
    // and an empty text stays empty.
    void fullStopRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "File not found"
                                << "File not found.";
        QTest::newRow("digit") << "I/O error 32"
                               << "I/O error 32.";
        QTest::newRow("exclamation") << "x!"
                                     << "x!";
        QTest::newRow("parenthesis") << "x)"
                                     << "x)";
        QTest::newRow("full stop") << "x."
                                   << "x.";
        QTest::newRow("empty") << ""
                               << "";
        // The last letter is outside ASCII, so a test for a to z alone would miss it.
        QTest::newRow("Polish letter") << QStringLiteral("Błąd zapisu ż") << QStringLiteral("Błąd zapisu ż.");
    }
    void fullStopRule()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ErrorDisplay::displayText(text), shown);
    }

    // Whatever a handler throws is shown once, with the rule applied, and goes no further.
    void guardedReportsWhatItCatches_data()
    {
        // Picks the exception in the switch below; 3 falls to its default branch.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        QTest::newRow("file error") << 0 << "File not found.";
        QTest::newRow("sharing conflict") << 1 << "I/O error 32.";
        QTest::newRow("own error with a Polish text") << 2 << QStringLiteral("Nie można zapisać ż.");
        QTest::newRow("standard exception") << 3 << "boom.";
    }
    void guardedReportsWhatItCatches()
    {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        QStringList reports;
        ErrorDisplay::setSink([&](const QString &text) { reports << text; });
        bool after = false;
        ErrorDisplay::guarded([&] {
            switch (kind) {
            case 0:
                throw store::FileError(store::FileError::FileNotFound);
            case 1:
                throw store::FileError(store::FileError::SharingViolation);
            case 2:
                throw store::Error(QStringLiteral("Nie można zapisać ż"));
            default:
                throw std::runtime_error("boom");
            }
            after = true;
        });
        QVERIFY(!after);
        // Comparing whole lists also proves that there was exactly one report.
        QCOMPARE(reports, QStringList{shown});
    }
};

QTEST_MAIN(ErrorDisplayTest)
#include "tst_errordisplay.moc"
