#include "app/DesktopPalette.h"
#include "app/MainWindow.h"
#include "app/ThemePainter.h"
#include "platform/Desktop.h"
#include "platform/Settings.h"
#include "tests/support/Controls.h"
#include "tests/support/TempDataHome.h"
#include "widgets/ConversationView.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/SaveDialog.h"
#include "widgets/StatusBar.h"
#include "widgets/Themes.h"
#include "widgets/Timer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

Q_DECLARE_METATYPE(Colour)
Q_DECLARE_METATYPE(ThemeColours)

char *toString(const Colour &colour)
{
    if (colour.isNamed())
        return qstrdup(QByteArray("named colour ") + QByteArray::number(int(colour.name())));
    return qstrdup(
        QStringLiteral("rgb(%1, %2, %3)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).toLatin1());
}

namespace {

using Target = ThemePainter::Target;

// The menu as the user walks it: submenus as "Parent/Item", separators as "-".
void collectMenu(const QMenu *menu, const QString &prefix, QStringList &out)
{
    for (const QAction *item : menu->actions()) {
        const QString caption = item->isSeparator() ? QStringLiteral("-") : item->text();
        out << prefix + caption;
        if (item->menu())
            collectMenu(item->menu(), prefix + caption + QLatin1Char('/'), out);
    }
}

QAction *findItem(const QMenu *menu, const QString &caption)
{
    for (QAction *item : menu->actions()) {
        if (!item->isSeparator() && item->text() == caption)
            return item;
        if (item->menu())
            if (QAction *found = findItem(item->menu(), caption))
                return found;
    }
    return nullptr;
}

} // namespace

class ExtrasTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menuTree();
    void pagesOpenRelativeToCurrentDirectory_data();
    void pagesOpenRelativeToCurrentDirectory();

    void hideShowCycle_data();
    void hideShowCycle();
    void fixedThemes_data();
    void fixedThemes();
    void defaultColoursFollowDesktopPalette();
    void animationEndsOnFinalColours_data();
    void animationEndsOnFinalColours();

    void saveWritesViewLinesInCp1250();
    void saveDialogSettingsAndMemory();
    void saveTxtExtension_data();
    void saveTxtExtension();
    void saveCancelledWritesNothing();
    void saveFailureReported_data();
    void saveFailureReported();

    void skinsList_data();
    void skinsList();

    void panelGrowsThenHidesOnItsTimer_data();
    void panelGrowsThenHidesOnItsTimer();

private:
    TempDataHome m_dataHome; // the history of the joins made here
    QAction *item(const QString &caption) const;
    void chooseSaveAs(const QString &fileName, int filterIndex);

    std::unique_ptr<MainWindow> m_form;
    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_errors;
    QList<QUrl> m_opened;
    QString m_startDir;
};

void ExtrasTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    m_startDir = QDir::currentPath();
    ErrorDisplay::setSink([this](const QString &text) { m_errors << text; });
    Desktop::setOpener([this](const QUrl &url) { m_opened << url; });
}

void ExtrasTest::init()
{
    m_errors.clear();
    m_opened.clear();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Created in an empty folder, so that it finds no skins list.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    m_form = std::make_unique<MainWindow>();
    QVERIFY(QDir::setCurrent(m_startDir));
}

void ExtrasTest::cleanup()
{
    m_form.reset();
    QDir::setCurrent(m_startDir);
    m_dir.reset();
}

QAction *ExtrasTest::item(const QString &caption) const
{
    QAction *found = findItem(control<QMenu>(*m_form, QStringLiteral("popupMenu")), caption);
    if (!found)
        qWarning("no menu item %s", qPrintable(caption));
    return found;
}

void ExtrasTest::chooseSaveAs(const QString &fileName, int filterIndex)
{
    control<SaveDialog>(*m_form, QStringLiteral("saveDialog"))->setExecutor([=](const SaveDialog &) {
        return SaveDialog::Choice{fileName, filterIndex};
    });
}

// --- menu ---

void ExtrasTest::menuTree()
{
    QStringList tree;
    collectMenu(control<QMenu>(*m_form, QStringLiteral("popupMenu")), QString(), tree);
    const QStringList expected{
        QStringLiteral("Pomoc"), QStringLiteral("O Autorze"), QStringLiteral("O programie"), QStringLiteral("Dodatki"),
        QStringLiteral("Dodatki/Skórki"),
        // The skins: blank, as no skins list lies in the test's folder.
        QStringLiteral("Dodatki/Skórki/"), QStringLiteral("Dodatki/Skórki/"), QStringLiteral("Dodatki/Skórki/"),
        QStringLiteral("Dodatki/Skórki/"), QStringLiteral("Dodatki/Skórki/"), QStringLiteral("Dodatki/Kolory"),
        QStringLiteral("Dodatki/Kolory/Domyślny"), QStringLiteral("Dodatki/Kolory/-"),
        QStringLiteral("Dodatki/Kolory/Wiosna"), QStringLiteral("Dodatki/Kolory/Lato"),
        QStringLiteral("Dodatki/Kolory/Jesień"), QStringLiteral("Dodatki/Kolory/Zima"),
        QStringLiteral("Dodatki/Kolory/-"), QStringLiteral("Dodatki/Kolory/Wesoły"),
        QStringLiteral("Dodatki/Kolory/Dziecięcy"), QStringLiteral("Dodatki/Kolory/Roślinny"),
        QStringLiteral("Dodatki/Kolory/Techniczny"), QStringLiteral("Dodatki/Kolory/-"),
        QStringLiteral("Dodatki/Kolory/Metal"), QStringLiteral("Dodatki/Kolory/for Ola :)"),
        QStringLiteral("Dodatki/Reklama"), QStringLiteral("Dodatki/Serwis programu"),
        QStringLiteral("Dodatki/Napisz do autora"),
        QStringLiteral("Dodatki/Historia rozmów..."), // the one entry of our own, last
    };
    QCOMPARE(tree, expected);
    QCOMPARE(control<ConversationView>(*m_form, QStringLiteral("conversationView"))->contextMenuPolicy(),
             Qt::CustomContextMenu);
}

void ExtrasTest::pagesOpenRelativeToCurrentDirectory_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("relativePath"); // empty: the program's web site
    QTest::newRow("help") << QStringLiteral("Pomoc") << QStringLiteral("pomoc.htm");
    QTest::newRow("advertisement") << QStringLiteral("Reklama") << QStringLiteral("Reklama/Reklama.html");
    QTest::newRow("web site") << QStringLiteral("Serwis programu") << QString();
}

void ExtrasTest::pagesOpenRelativeToCurrentDirectory()
{
    QFETCH(QString, caption);
    QFETCH(QString, relativePath);
    QVERIFY(QDir::setCurrent(m_dir->path()));
    item(caption)->trigger();
    const QUrl expected = relativePath.isEmpty() ? QUrl(Settings::webSiteAddress())
                                                 : QUrl::fromLocalFile(QDir(m_dir->path()).filePath(relativePath));
    QCOMPARE(m_opened, QList<QUrl>{expected});
    QVERIFY(m_errors.isEmpty());
}

// --- hiding and colour themes ---

void ExtrasTest::hideShowCycle_data()
{
    // Steps: H clicks the hide button, W chooses the theme "Wiosna".
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<Colour>("background");
    QTest::addColumn<Colour>("saved");
    const Colour springBackground = Colour::rgb(148, 218, 135);
    const Colour springText = Colour::rgb(39, 80, 51);
    QTest::newRow("hide") << "H" << QStringLiteral("Pokaż tekst...") << Colours::clWindowText << Colours::clWindow;
    QTest::newRow("hide, show") << "HH" << QStringLiteral("Ukryj tekst...") << Colours::clWindow << Colours::clWindow;
    QTest::newRow("hide, theme") << "HW" << QStringLiteral("Pokaż tekst...") << springBackground << Colours::clWindow;
    QTest::newRow("hide, theme, hide") << "HWH" << QStringLiteral("Pokaż tekst...") << springText << springBackground;
    QTest::newRow("hide, theme, hide, show")
        << "HWHH" << QStringLiteral("Ukryj tekst...") << springBackground << springBackground;
    QTest::newRow("theme, hide, show") << "WHH" << QStringLiteral("Ukryj tekst...") << springBackground
                                       << springBackground;
}

void ExtrasTest::hideShowCycle()
{
    QFETCH(QString, steps);
    QFETCH(QString, caption);
    QFETCH(Colour, background);
    QFETCH(Colour, saved);
    QCOMPARE(control<QToolButton>(*m_form, QStringLiteral("hideTextButton"))->text(), QStringLiteral("Ukryj tekst..."));
    for (const QChar step : steps) {
        if (step == QLatin1Char('H'))
            control<QToolButton>(*m_form, QStringLiteral("hideTextButton"))->click();
        else
            item(QStringLiteral("Wiosna"))->trigger();
    }
    QCOMPARE(control<QToolButton>(*m_form, QStringLiteral("hideTextButton"))->text(), caption);
    QCOMPARE(m_form->theme().colour(Target::ConversationBackground), background);
    QCOMPARE(m_form->theme().hiddenTextBackground(), saved);
    // What the user sees: hidden exactly when the view's background is painted in its text's colour.
    const QPalette painted =
        control<ConversationView>(*m_form, QStringLiteral("conversationView"))->viewport()->palette();
    QCOMPARE(painted.color(QPalette::Base) == painted.color(QPalette::Text),
             background == m_form->theme().colour(Target::ConversationText));
}

void ExtrasTest::fixedThemes_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<ThemeColours>("colours");
    // One theme to a row, as the table of themes has them.
    // clang-format off
    const auto rgb = [](int r, int g, int b) { return Colour::rgb(r, g, b); };
    QTest::newRow("Domyślny") << QStringLiteral("Domyślny")
                              << ThemeColours{Colours::clInfoBk, rgb(0, 128, 0), Colours::clWindow, Colours::clWindowText,
                                              Colours::clWindow, Colours::clWindowText, Colours::clBtnFace, Colours::clBtnFace};
    QTest::newRow("Wiosna") << QStringLiteral("Wiosna")
                            << ThemeColours{rgb(209, 231, 122), rgb(128, 106, 210), rgb(148, 218, 135), rgb(39, 80, 51),
                                            rgb(210, 190, 49), rgb(230, 35, 30), rgb(207, 149, 238), rgb(56, 143, 231)};
    QTest::newRow("Lato") << QStringLiteral("Lato")
                          << ThemeColours{rgb(64, 91, 223), rgb(49, 186, 238), rgb(248, 241, 126), rgb(201, 132, 242),
                                          rgb(112, 79, 208), rgb(202, 255, 219), rgb(244, 187, 130), rgb(124, 187, 250)};
    QTest::newRow("Jesień") << QStringLiteral("Jesień")
                            << ThemeColours{rgb(182, 123, 58), rgb(148, 171, 69), rgb(163, 105, 78), rgb(140, 189, 108),
                                            rgb(147, 145, 66), rgb(196, 203, 61), rgb(108, 118, 155), rgb(94, 174, 89)};
    QTest::newRow("Zima") << QStringLiteral("Zima")
                          << ThemeColours{rgb(191, 209, 240), rgb(89, 96, 96), rgb(155, 204, 244), rgb(80, 9, 128),
                                          rgb(152, 224, 248), rgb(123, 138, 191), rgb(194, 202, 226), rgb(105, 198, 248)};
    QTest::newRow("Wesoły") << QStringLiteral("Wesoły")
                            << ThemeColours{rgb(60, 11, 204), rgb(234, 255, 251), rgb(251, 205, 155), rgb(0, 0, 128),
                                            rgb(0, 0, 128), rgb(255, 255, 255), rgb(128, 128, 192), rgb(255, 255, 0)};
    QTest::newRow("Dziecięcy") << QStringLiteral("Dziecięcy")
                               << ThemeColours{rgb(231, 205, 24), rgb(0, 128, 0), rgb(0, 128, 255), rgb(0, 0, 128),
                                               rgb(204, 194, 253), rgb(0, 0, 0), rgb(216, 53, 21), rgb(255, 255, 0)};
    QTest::newRow("Roślinny") << QStringLiteral("Roślinny")
                              << ThemeColours{rgb(55, 208, 67), rgb(155, 126, 40), rgb(54, 141, 98), rgb(231, 241, 207),
                                              rgb(120, 86, 84), rgb(244, 233, 0), rgb(133, 176, 68), rgb(255, 255, 0)};
    QTest::newRow("Techniczny") << QStringLiteral("Techniczny")
                                << ThemeColours{rgb(185, 206, 208), rgb(37, 116, 173), rgb(141, 159, 173), rgb(208, 208, 225),
                                                rgb(219, 219, 219), rgb(0, 0, 0), rgb(105, 164, 211), rgb(192, 192, 192)};
    QTest::newRow("Metal") << QStringLiteral("Metal")
                           << ThemeColours{rgb(133, 154, 211), rgb(236, 238, 242), rgb(158, 183, 228), rgb(221, 236, 240),
                                           rgb(160, 172, 214), rgb(55, 71, 128), rgb(92, 141, 190), rgb(170, 196, 221)};
    // clang-format on
}

void ExtrasTest::fixedThemes()
{
    QFETCH(QString, caption);
    QFETCH(ThemeColours, colours);
    // Start from another theme, so that every colour has to change.
    item(caption == QLatin1String("Metal") ? QStringLiteral("Wiosna") : QStringLiteral("Metal"))->trigger();
    item(caption)->trigger();
    for (int target = 0; target < 8; ++target)
        QCOMPARE(m_form->theme().colour(static_cast<Target>(target)), colours[target]);

    // The stored RGB values are what the controls are painted with.
    if (!colours[0].isNamed()) {
        const auto paint = [](const Colour &c) { return QColor(c.red(), c.green(), c.blue()); };
        QCOMPARE(control<QListWidget>(*m_form, QStringLiteral("usersList"))->palette().color(QPalette::Base),
                 paint(colours[0]));
        QCOMPARE(control<QListWidget>(*m_form, QStringLiteral("usersList"))->palette().color(QPalette::Text),
                 paint(colours[1]));
        QCOMPARE(control<ConversationView>(*m_form, QStringLiteral("conversationView"))
                     ->viewport()
                     ->palette()
                     .color(QPalette::Base),
                 paint(colours[2]));
        QCOMPARE(control<ConversationView>(*m_form, QStringLiteral("conversationView"))
                     ->viewport()
                     ->palette()
                     .color(QPalette::Text),
                 paint(colours[3]));
        QCOMPARE(control<QLineEdit>(*m_form, QStringLiteral("messageField"))->palette().color(QPalette::Base),
                 paint(colours[4]));
        QCOMPARE(control<QLineEdit>(*m_form, QStringLiteral("messageField"))->palette().color(QPalette::Text),
                 paint(colours[5]));
        QCOMPARE(control<QFrame>(*m_form, QStringLiteral("composePanel"))->palette().color(QPalette::Window),
                 paint(colours[6]));
        QCOMPARE(control<QGroupBox>(*m_form, QStringLiteral("optionsGroup"))->palette().color(QPalette::Window),
                 paint(colours[6]));
        QCOMPARE(m_form->palette().color(QPalette::Window), paint(colours[7]));
    }
}

void ExtrasTest::defaultColoursFollowDesktopPalette()
{
    item(QStringLiteral("Lato"))->trigger();
    item(QStringLiteral("Domyślny"))->trigger();
    // As the owner of the windows wires it.
    DesktopPalette watcher;
    connect(&watcher, &DesktopPalette::changed, m_form.get(), &MainWindow::followDesktopPalette);
    const QPalette original = QApplication::palette();
    QPalette desktop = original;
    desktop.setColor(QPalette::ToolTipBase, QColor(1, 2, 3));
    desktop.setColor(QPalette::Base, QColor(4, 5, 6));
    desktop.setColor(QPalette::Text, QColor(7, 8, 9));
    desktop.setColor(QPalette::Button, QColor(10, 11, 12));
    QApplication::setPalette(desktop);
    const QPalette users = control<QListWidget>(*m_form, QStringLiteral("usersList"))->palette();
    const QPalette dialog =
        control<ConversationView>(*m_form, QStringLiteral("conversationView"))->viewport()->palette();
    const QPalette window = m_form->palette();
    const QPalette statusBar = control<StatusBar>(*m_form, QStringLiteral("statusBar"))->palette();
    QApplication::setPalette(original);

    QCOMPARE(users.color(QPalette::Base), QColor(1, 2, 3));
    QCOMPARE(users.color(QPalette::Text), QColor(0, 128, 0));
    QCOMPARE(dialog.color(QPalette::Base), QColor(4, 5, 6));
    QCOMPARE(dialog.color(QPalette::Text), QColor(7, 8, 9));
    QCOMPARE(window.color(QPalette::Window), QColor(10, 11, 12));
    QCOMPARE(statusBar.color(QPalette::Window), QColor(10, 11, 12));
}

void ExtrasTest::animationEndsOnFinalColours_data()
{
    QTest::addColumn<QString>("choiceDuringAnimation"); // empty: none
    QTest::newRow("alone") << QString();
    QTest::newRow("fixed theme chosen meanwhile") << QStringLiteral("Zima");
    QTest::newRow("animation chosen meanwhile") << QStringLiteral("for Ola :)");
}

void ExtrasTest::animationEndsOnFinalColours()
{
    QFETCH(QString, choiceDuringAnimation);
    bool chosen = false;
    if (!choiceDuringAnimation.isEmpty())
        QTimer::singleShot(0, m_form.get(), [&] {
            chosen = true;
            item(choiceDuringAnimation)->trigger();
        });
    item(QStringLiteral("for Ola :)"))->trigger();
    QCOMPARE(chosen, !choiceDuringAnimation.isEmpty());
    const ThemeColours last = Themes::animationPass(Themes::AnimationPasses - 1);
    for (int target = 0; target < 8; ++target)
        QCOMPARE(m_form->theme().colour(static_cast<Target>(target)), last[target]);
    QVERIFY(m_errors.isEmpty());
}

// --- saving ---

void ExtrasTest::saveWritesViewLinesInCp1250()
{
    control<ConversationView>(*m_form, QStringLiteral("conversationView"))
        ->appendLines({QStringLiteral("Ola: zażółć gęślą jaźń")});
    control<QToolButton>(*m_form, QStringLiteral("hideTextButton"))->click(); // hidden text is saved all the same
    const QString path = m_dir->filePath(QStringLiteral("rozmowa"));
    chooseSaveAs(path, 2);
    control<QToolButton>(*m_form, QStringLiteral("saveButton"))->click();

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stars(57, '*');
    const QByteArray expected = stars + "\r\n> Witaj !\r\n> Dochodzisz jako nowy u\xBFytkownik czatu...\r\n" + stars
                                + "\r\nOla: za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1\r\n";
    QCOMPARE(file.readAll(), expected);
    QVERIFY(m_errors.isEmpty());
}

void ExtrasTest::saveDialogSettingsAndMemory()
{
    QList<SaveDialog::Choice> offered;
    QString title;
    QList<SaveDialog::Filter> filters;
    const QString path = m_dir->filePath(QStringLiteral("zapis"));
    control<SaveDialog>(*m_form, QStringLiteral("saveDialog"))->setExecutor([&](const SaveDialog &dialog) {
        title = dialog.title();
        filters = dialog.filters();
        offered << SaveDialog::Choice{dialog.fileName(), dialog.filterIndex()};
        return SaveDialog::Choice{path, 2};
    });
    control<QToolButton>(*m_form, QStringLiteral("saveButton"))->click();
    control<QToolButton>(*m_form, QStringLiteral("saveButton"))->click();

    QCOMPARE(title, QStringLiteral("Zapisz rozmowę..."));
    QCOMPARE(filters.size(), 2);
    QCOMPARE(filters[0].caption, QStringLiteral("Tekst niesformatowany (*.txt)"));
    QCOMPARE(filters[0].pattern, QStringLiteral("*.txt"));
    QCOMPARE(filters[1].caption, QStringLiteral("Dowolny plik"));
    QCOMPARE(filters[1].pattern, QStringLiteral("*.*"));
    QCOMPARE(offered.size(), 2);
    QCOMPARE(offered[0].fileName, QString());
    QCOMPARE(offered[0].filterIndex, 1);
    QCOMPARE(offered[1].fileName, path);
    QCOMPARE(offered[1].filterIndex, 2);
}

void ExtrasTest::saveTxtExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("saved");
    QTest::newRow("text type, bare name") << "rozmowa" << 1 << "rozmowa.txt";
    QTest::newRow("text type, .txt kept") << "rozmowa.txt" << 1 << "rozmowa.txt";
    QTest::newRow("text type, .TXT kept") << "rozmowa.TXT" << 1 << "rozmowa.TXT";
    QTest::newRow("text type, other extension") << "rozmowa.log" << 1 << "rozmowa.log.txt";
    QTest::newRow("any file, bare name") << "rozmowa" << 2 << "rozmowa";
}

void ExtrasTest::saveTxtExtension()
{
    QFETCH(QString, name);
    QFETCH(int, filter);
    QFETCH(QString, saved);
    chooseSaveAs(m_dir->filePath(name), filter);
    control<QToolButton>(*m_form, QStringLiteral("saveButton"))->click();
    QCOMPARE(control<SaveDialog>(*m_form, QStringLiteral("saveDialog"))->fileName(), m_dir->filePath(saved));
    // Accepting the name offered next time saves the same file again, never a doubled extension.
    control<SaveDialog>(*m_form, QStringLiteral("saveDialog"))->setExecutor([](const SaveDialog &dialog) {
        return SaveDialog::Choice{dialog.fileName(), dialog.filterIndex()};
    });
    control<QToolButton>(*m_form, QStringLiteral("saveButton"))->click();
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{saved});
    QVERIFY(m_errors.isEmpty());
}

void ExtrasTest::saveCancelledWritesNothing()
{
    const QString earlier = m_dir->filePath(QStringLiteral("wcześniej.txt"));
    control<SaveDialog>(*m_form, QStringLiteral("saveDialog"))->setFileName(earlier);
    control<SaveDialog>(*m_form, QStringLiteral("saveDialog"))->setExecutor([](const SaveDialog &) {
        return std::optional<SaveDialog::Choice>();
    });
    control<QToolButton>(*m_form, QStringLiteral("saveButton"))->click();
    QVERIFY(QDir(m_dir->path()).entryList(QDir::Files).isEmpty());
    QCOMPARE(control<SaveDialog>(*m_form, QStringLiteral("saveDialog"))->fileName(), earlier);
    QVERIFY(m_errors.isEmpty());
}

void ExtrasTest::saveFailureReported_data()
{
    QTest::addColumn<QString>("path"); // relative: inside the test's folder
    QTest::addColumn<QString>("error");
    QTest::newRow("missing folder") << "brak/rozmowa"
                                    << "Cannot create file %1.txt.";
    QTest::newRow("full disk") << "/dev/full"
                               << "Disk full.";
}

void ExtrasTest::saveFailureReported()
{
    QFETCH(QString, path);
    QFETCH(QString, error);
    if (QDir::isAbsolutePath(path) && !QFile::exists(path))
        QSKIP("the system has no such device");
    const QString fullPath = QDir::isAbsolutePath(path) ? path : m_dir->filePath(path);
    chooseSaveAs(fullPath, QDir::isAbsolutePath(path) ? 2 : 1);
    control<QToolButton>(*m_form, QStringLiteral("saveButton"))->click();
    QCOMPARE(m_errors, QStringList{error.contains(QLatin1String("%1")) ? error.arg(fullPath) : error});
}

// --- skins list ---

void ExtrasTest::skinsList_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: no file
    QTest::addColumn<QStringList>("items");
    QTest::newRow("keys 0 and 2 only") << QByteArray("[Skins]\r\n0=Klasyczna\r\n2=Morska\r\n")
                                       << QStringList{"Klasyczna", "", "Morska", "", ""};
    QTest::newRow("separator, key 5 ignored") << QByteArray(
        "[Inne]\r\n1=Nie\r\n[Skins]\r\n0=Le\x9Cna\r\n1=-\r\n2=Nocna\r\n3=Jasna\r\n4=Szara\r\n5=Nadmiar\r\n")
                                              << QStringList{QStringLiteral("Leśna"), "-", "Nocna", "Jasna", "Szara"};
    QTest::newRow("no file") << QByteArray() << QStringList{"", "", "", "", ""};
}

void ExtrasTest::skinsList()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, items);
    if (!file.isEmpty()) {
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("Skins")));
        QFile skins(m_dir->filePath(QStringLiteral("Skins/Set.skn")));
        QVERIFY(skins.open(QIODevice::WriteOnly));
        skins.write(file);
    }
    QVERIFY(QDir::setCurrent(m_dir->path()));
    m_form = std::make_unique<MainWindow>(); // it reads the skins list as it is made

    const QList<QAction *> actions = control<QMenu>(*m_form, QStringLiteral("skinsMenu"))->actions();
    QCOMPARE(actions.size(), items.size());
    for (int i = 0; i < items.size(); ++i) {
        const bool separator = items[i] == QLatin1String("-");
        QCOMPARE(actions[i]->isSeparator(), separator);
        QCOMPARE(actions[i]->text(), separator ? QString() : items[i]); // no stray "-" beside the line
    }
    QVERIFY(m_errors.isEmpty());
}

// --- information panels ---

void ExtrasTest::panelGrowsThenHidesOnItsTimer_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("grown");
    QTest::newRow("author") << QStringLiteral("O Autorze") << QRect(187, 210, 254, 102);
    QTest::newRow("program") << QStringLiteral("O programie") << QRect(187, 96, 254, 102);
}

void ExtrasTest::panelGrowsThenHidesOnItsTimer()
{
    QFETCH(QString, caption);
    QFETCH(QRect, grown);
    const bool author = caption == QLatin1String("O Autorze");
    QFrame *panel = author ? control<QFrame>(*m_form, QStringLiteral("authorPanel"))
                           : control<QFrame>(*m_form, QStringLiteral("aboutPanel"));
    Timer *timer = author ? control<Timer>(*m_form, QStringLiteral("authorTimer"))
                          : control<Timer>(*m_form, QStringLiteral("aboutTimer"));
    QVERIFY(!panel->isVisible());
    m_form->show();

    item(caption)->trigger();
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->geometry(), grown);
    QVERIFY(timer->isActive());

    // A second choice replays the growth but leaves the running hide timer as it was: a restarted
    // timer would have more time left than before, unless the growth itself took half its interval.
    QTRY_VERIFY_WITH_TIMEOUT(timer->remainingTime() < 2500, 10000);
    const int remainingBefore = timer->remainingTime();
    item(caption)->trigger();
    QCOMPARE(panel->geometry(), grown);
    QVERIFY(timer->remainingTime() <= remainingBefore); // -1 once it has fired

    QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 20000);
    QVERIFY(!timer->isActive());
    QVERIFY(m_errors.isEmpty());
}

QTEST_MAIN(ExtrasTest)
#include "tst_extras.moc"
