/*
 * Checks that installing the Polish translation changes the labels Qt supplies and leaves the
 * program's own texts alone. The translation is installed once, before any widget is made. One
 * test reads standard buttons directly; the other opens the save dialog, collects its texts from
 * inside the modal loop and compares them after it closes.
 */
#include "app/QtTranslation.h"
#include "tests/support/ModalGuard.h"
#include "widgets/SaveDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace Qt::StringLiterals;

// Qt's own texts come out in Polish; ours stay exactly as written.
class QtTranslationTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(QtTranslation::installPolish(*QCoreApplication::instance())); }

    void standardButtons_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << u"Anuluj"_s;
        QTest::newRow("Save") << int(QDialogButtonBox::Save) << u"Zachowaj"_s;
        QTest::newRow("Close") << int(QDialogButtonBox::Close) << u"Zamknij"_s;
    }
    void standardButtons()
    {
        QFETCH(int, button);
        QFETCH(QString, text);
        // The box creates its button with the text in force at that moment, so the translation
        // must already be installed.
        const QDialogButtonBox box{QDialogButtonBox::StandardButton(button)};
        QCOMPARE(box.button(QDialogButtonBox::StandardButton(button))->text(), text);
    }

    // The conversation's save dialog, as the user meets it: Qt's labels in Polish, our title and
    // file types untouched.
    void saveDialog()
    {
        SaveDialog save(nullptr);
        save.setTitle(u"Zapisz rozmowę"_s);
        save.setFilters({{u"Plik tekstowy"_s, u"*.txt"_s}, {u"Wszystkie pliki"_s, u"*.*"_s}});
        QStringList seen;
        // execute() blocks until the dialog closes, so the inspection is queued beforehand and
        // runs once the dialog's own event loop is turning.
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            seen << dialog->windowTitle();
            for (const char *label : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
                seen << dialog->findChild<QLabel *>(QLatin1String(label))->text();
            const auto *types = dialog->findChild<QComboBox *>(u"fileTypeCombo"_s);
            for (int i = 0; i < types->count(); ++i)
                seen << types->itemText(i);
            const auto *buttons = dialog->findChild<QDialogButtonBox *>(u"buttonBox"_s);
            seen << buttons->button(QDialogButtonBox::Cancel)->text();
            // Rejecting ends the modal loop and makes execute() return false, as checked below.
            dialog->reject();
        });
        const ModalGuard guard;
        QVERIFY(!save.execute());
        QVERIFY2(!guard.fired(), "a check inside the dialog failed");
        // The order follows the collecting steps: title, three labels, two file types, Cancel
        // button.
        QCOMPARE(seen, (QStringList{u"Zapisz rozmowę"_s, u"Szukaj w:"_s, u"Nazwa &pliku:"_s, u"Pliki rodzaju:"_s,
                                    u"Plik tekstowy"_s, u"Wszystkie pliki"_s, u"Anuluj"_s}));
    }
};

QTEST_MAIN(QtTranslationTest)
#include "tst_qttranslation.moc"
