/*
 * Drives a real MainWindow through its menu items and tool buttons and checks what comes out:
 * palettes, saved bytes, opened URLs and reported errors. Each test row gets a new window and a
 * new temporary folder from init(), and cleanup() takes both away. Two hooks installed once in
 * initTestCase() divert error messages and opened addresses into lists, which init() empties, so a
 * test can compare a list with exactly what its own steps caused. The save dialog is answered by
 * an executor that must be set before the save button is clicked. Tests that depend on the current
 * directory change it themselves, and cleanup() changes it back.
 */
#include "app/DesktopPalette.h"
#include "app/MainWindow.h"
#include "app/ThemePainter.h"
#include "chat/ChatLine.h"
#include "platform/Desktop.h"
#include "platform/Settings.h"
#include "tests/support/Controls.h"
#include "tests/support/Requirements.h"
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

using namespace Qt::StringLiterals;

// QTest keeps the cells of a data table as QVariants, so a type must be known to the meta-type
// system before addColumn() and QFETCH can use it.
Q_DECLARE_METATYPE(Colour)
Q_DECLARE_METATYPE(ThemeColours)

char *toString(const Colour &colour)
{
    // QCOMPARE calls this to print the two values when they differ. A named colour is shown by its
    // number, so that it can't be mistaken for an RGB colour that looks the same on screen.
    if (colour.isNamed())
        return qstrdup(QByteArray("named colour ") + QByteArray::number(int(colour.name())));
    // QTest frees the returned text with delete[], so it has to come from qstrdup().
    return qstrdup(
        QStringLiteral("rgb(%1, %2, %3)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).toLatin1());
}

namespace {

using Target = ThemePainter::Target;

// The menu as the user walks it: submenus as "Parent/Item", separators as "-".
void collectMenu(const QMenu *menu, const QString &prefix, QStringList &out)
{
    // Depth first: an item is listed before its own submenu, and the submenu before the next item.
    // "Dodatki" is therefore followed by "Dodatki/Skórki", and that by the five skins below it.
    for (const QAction *item : menu->actions()) {
        // A separator and an item whose text is "-" look the same in this list. Where the
        // difference matters, as in skinsList(), isSeparator() has to be asked as well.
        const QString caption = item->isSeparator() ? QStringLiteral("-") : item->text();
        out << prefix + caption;
        if (item->menu())
            collectMenu(item->menu(), prefix + caption + QLatin1Char('/'), out);
    }
}

// Searches depth first and returns the first match, so a caption used twice would yield the
// earlier item. The title of a submenu is itself a match and is tried before the submenu's
// contents.
QAction *findItem(const QMenu *menu, const QString &caption)
{
    for (QAction *item : menu->actions()) {
        if (!item->isSeparator() && item->text() == caption)
            return item;
        // A submenu without a match must not end the search: the loop then goes on with the items
        // after it.
        if (item->menu())
            if (QAction *found = findItem(item->menu(), caption))
                return found;
    }
    // Null tells the calling level to keep looking; at the top level it means that the whole tree
    // lacks the caption.
    return nullptr;
}

} // namespace

// QTest runs init() and cleanup() around each row of a data table, not just around each function,
// so rows can't pass windows, files or collected messages on to one another.
class ExtrasTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menuTree();
    void pagesOpenRelativeToCurrentDirectory_data();
    void pagesOpenRelativeToCurrentDirectory();
    void linkClickedOpensOnTheDesktopsHandler();
    void autostartItemJoinsWhereTheLastJoinDid();

    void hideShowCycle_data();
    void hideShowCycle();
    void fixedThemes_data();
    void fixedThemes();
    void defaultColoursFollowDesktopPalette();
    void animationEndsOnFinalColours_data();
    void animationEndsOnFinalColours();

    void saveWritesViewLinesInCp1250();
    void saveAndReaderWaitForTheWholeConversation();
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
    // As the first member it is constructed before the others and destroyed after them, which
    // keeps it in place for as long as a window can exist.
    TempDataHome m_dataHome; // the history of the joins made here
    // The caption must exist: callers use the result without a check. The warning in the log then
    // tells which caption was asked for.
    QAction *item(const QString &caption) const;
    // Filter indexes count from 1: 1 is the text type, which adds ".txt" where it is missing, and
    // 2 is any file, which keeps the name as given.
    void chooseSaveAs(const QString &fileName, int filterIndex);
    // Returns eight colours in the order of ThemePainter::Target, the same order asPainted()
    // gives, so the two lists can be compared directly.
    QList<QColor> paintedColours() const;
    static QList<QColor> asPainted(const ThemeColours &colours);

    std::unique_ptr<MainWindow> m_form;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Texts passed to the error sink since init(). Most tests end by requiring it to be empty, so
    // an unexpected message fails them even when the rest of the result is right.
    QStringList m_errors;
    QList<QUrl> m_opened;
    // The directory the test program was started in, taken once before anything changes it.
    QString m_startDir;
};

void ExtrasTest::initTestCase()
{
    // Sends the writable locations of QStandardPaths to test folders, so that a run leaves the
    // user's own files alone. It has to come before the first window is made.
    QStandardPaths::setTestModeEnabled(true);
    m_startDir = QDir::currentPath();
    // Both hooks capture this object and stay installed for all the tests, so a test needs no
    // set-up of its own to see errors or opened addresses.
    ErrorDisplay::setSink([this](const QString &text) { m_errors << text; });
    Desktop::setOpener([this](const QUrl &url) { m_opened << url; });
}

void ExtrasTest::init()
{
    // The lists must start empty, because tests compare them whole: one entry left by the row
    // before would fail the next.
    m_errors.clear();
    m_opened.clear();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Created in an empty folder, so that it finds no skins list.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    m_form = std::make_unique<MainWindow>();
    // Back at once: the empty folder matters just while the constructor runs. A test that needs
    // its own current directory sets it after this.
    QVERIFY(QDir::setCurrent(m_startDir));
}

void ExtrasTest::cleanup()
{
    // The window goes first, while its folder still exists. The current directory is then moved
    // out of that folder, where some tests leave it, before the folder is deleted. QTest also
    // calls this after a failed test.
    m_form.reset();
    QDir::setCurrent(m_startDir);
    m_dir.reset();
}

QAction *ExtrasTest::item(const QString &caption) const
{
    QAction *found = findItem(control<QMenu>(*m_form, QStringLiteral("popupMenu")), caption);
    // Reported here because the caller would otherwise stop on a null pointer with no hint of the
    // caption.
    if (!found)
        qWarning("no menu item %s", qPrintable(caption));
    return found;
}

// What the user sees of the eight theme colours, in their order, with the panels' colour taken
// from both of its controls.
QList<QColor> ExtrasTest::paintedColours() const
{
    // Read from the controls and not from theme(), so that a theme which was stored but not
    // applied to a control is noticed.
    const QPalette users = control<QListWidget>(*m_form, QStringLiteral("usersList"))->palette();
    const QPalette dialog =
        control<ConversationView>(*m_form, QStringLiteral("conversationView"))->viewport()->palette();
    const QPalette entry = control<QLineEdit>(*m_form, QStringLiteral("messageField"))->palette();
    const QColor panel = control<QFrame>(*m_form, QStringLiteral("composePanel"))->palette().color(QPalette::Window);
    const QColor group = control<QGroupBox>(*m_form, QStringLiteral("optionsGroup"))->palette().color(QPalette::Window);
    // If the two panel controls disagree, an invalid QColor takes their place. It equals no valid
    // colour, so the caller's comparison fails instead of hiding the difference.
    return {users.color(QPalette::Base),       users.color(QPalette::Text),
            dialog.color(QPalette::Base),      dialog.color(QPalette::Text),
            entry.color(QPalette::Base),       entry.color(QPalette::Text),
            panel == group ? panel : QColor(), m_form->palette().color(QPalette::Window)};
}

QList<QColor> ExtrasTest::asPainted(const ThemeColours &colours)
{
    // Takes the stored components as they are, without asking the desktop palette. fixedThemes()
    // therefore leaves out themes that begin with a named colour.
    QList<QColor> painted;
    for (const Colour &c : colours)
        painted << QColor(c.red(), c.green(), c.blue());
    return painted;
}

void ExtrasTest::chooseSaveAs(const QString &fileName, int filterIndex)
{
    // The lambda copies both arguments, because it runs later, when the save button is clicked and
    // this method has long returned. Returning a Choice stands for the user accepting the dialog.
    control<SaveDialog>(*m_form, QStringLiteral("saveDialog"))->setExecutor([=](const SaveDialog &) {
        return SaveDialog::Choice{fileName, filterIndex};
    });
}

// --- menu ---

void ExtrasTest::menuTree()
{
    QStringList tree;
    // The empty prefix makes top-level captions appear bare, as "Pomoc" and not "/Pomoc".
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
        QStringLiteral("Dodatki/Historia rozmów..."), // entries of our own, last
        QStringLiteral("Dodatki/Uruchamiaj po zalogowaniu"),
        QStringLiteral("Dodatki/Dźwięk nowej wiadomości"),
        QStringLiteral("Dodatki/Zamykaj do zasobnika"),
    };
    // The lists are compared whole, so an item that is missing, extra, renamed or moved fails the
    // test, and so does a misplaced separator.
    QCOMPARE(tree, expected);
    // With this policy Qt emits a signal for a right click instead of showing the view's built-in
    // menu, which leaves room for the program's own.
    QCOMPARE(control<ConversationView>(*m_form, QStringLiteral("conversationView"))->contextMenuPolicy(),
             Qt::CustomContextMenu);
}

// A click on an address in the conversation hands it to the desktop; a drag over it selects.
void ExtrasTest::linkClickedOpensOnTheDesktopsHandler()
{
    m_form->show();
    // Line rectangles and mouse positions need a laid-out window, so the test waits until it is
    // really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    auto *view = control<ConversationView>(*m_form, QStringLiteral("conversationView"));
    view->setLines({QStringLiteral("ala: raport na smb://serwer/dział, pilne")});
    const QRect line = view->lineRect(0);
    // A null point means "not found yet". It can't be confused with a hit, as x + 4 is above zero
    // for any x in the viewport.
    QPoint onLink;
    // Probes the middle of the line pixel by pixel from the left until linkAt() answers. The point
    // kept lies 4 pixels further in, so that the click falls inside the address and not on its
    // edge.
    for (int x = line.left(); x < line.right() && onLink.isNull(); ++x)
        if (!view->linkAt(QPoint(x, line.center().y())).isEmpty())
            onLink = QPoint(x + 4, line.center().y());
    QVERIFY(!onLink.isNull());

    // Two gestures that must open nothing: a click on the plain text before the address, and a
    // press on the address that is released elsewhere. One check of the list after both covers
    // them together.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(line.left() + 2, line.center().y()));
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, onLink);
    QTest::mouseMove(view->viewport(), QPoint(line.right() - 2, line.center().y()));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(line.right() - 2, line.center().y()));
    QCOMPARE(m_opened, QList<QUrl>());
    // The same drag must have selected text; otherwise the empty list could just mean that the
    // mouse events never arrived.
    QVERIFY(view->hasSelection());

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onLink);
    // The comma after the address is not part of it, and the non-ASCII "ł" is. Comparing the whole
    // list also shows that the address was opened once.
    QCOMPARE(m_opened, QList<QUrl>{QUrl(QStringLiteral("smb://serwer/dział"))});
    QCOMPARE(view->toPlainText(), QStringLiteral("ala: raport na smb://serwer/dział, pilne"));
}

void ExtrasTest::autostartItemJoinsWhereTheLastJoinDid()
{
    QTemporaryDir config;
    // The desktop entry is looked for below this folder, so pointing it at a temporary one keeps
    // the test away from the user's real autostart entries.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // A failed check returns from the function at once, so the variable is removed by a guard and
    // not by a last statement.
    const auto restore = qScopeGuard([] { qunsetenv("XDG_CONFIG_HOME"); });
    const QString entry = config.filePath(u"autostart/czatowik.desktop"_s);
    // Reads the file anew at each call and returns the value of its Exec key, or an empty string
    // if the file can't be opened.
    const auto exec = [&] {
        QFile file(entry);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        const QString text = QString::fromUtf8(file.readAll());
        // The leading line break keeps "TryExec=" from matching. It also makes the searched text 6
        // characters long: with the break at index 15 and the next one at 22, the value starts at
        // 21 and has 22 - 15 - 6 = 1 character.
        const qsizetype at = text.indexOf(u"\nExec="_s);
        return text.mid(at + 6, text.indexOf(u'\n', at + 1) - at - 6);
    };
    QAction *autostart = item(u"Uruchamiaj po zalogowaniu"_s);
    QVERIFY(autostart && autostart->isCheckable() && !autostart->isChecked());

    // Triggering a checkable action flips its tick, so the same call switches autostart on here
    // and off further down.
    autostart->trigger();
    QVERIFY(autostart->isChecked());
    // The running program; not joined yet, so without --join.
    QCOMPARE(exec(), u"\""_s + QCoreApplication::applicationFilePath() + u"\""_s);
    m_form->showJoined(u"Ala"_s, u"czat"_s);
    // Joining while the item is ticked rewrites the entry, with no further click. Each argument
    // stands in its own quotes, folder before nick.
    QCOMPARE(exec(), u"\""_s + QCoreApplication::applicationFilePath() + u"\" \"--join\" \"czat\" \"Ala\""_s);
    autostart->trigger();
    QVERIFY(!autostart->isChecked());
    // Switching off removes the file itself; an entry with an empty command would not pass.
    QVERIFY(!QFile::exists(entry));
    m_form->showJoined(u"Ola"_s, u"czat"_s); // off stays off
    QVERIFY(!QFile::exists(entry));
    QVERIFY(m_errors.isEmpty());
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
    // The window already exists when the directory changes, so the test passes just if the page's
    // path is resolved at the click and not when the window is made.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    item(caption)->trigger();
    // An empty path in the table selects the configured web address; other rows become file URLs
    // inside the test's folder.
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
    // What the hide button says after the last step.
    QTest::addColumn<QString>("caption");
    QTest::addColumn<Colour>("background");
    // The background remembered for the moment the text is shown again.
    QTest::addColumn<Colour>("saved");
    const Colour springBackground = Colour::rgb(148, 218, 135);
    const Colour springText = Colour::rgb(39, 80, 51);
    // Hiding paints the background in the text's colour. The view turns clWindowText while
    // clWindow is kept as the colour to return to.
    QTest::newRow("hide") << "H" << QStringLiteral("Pokaż tekst...") << Colours::clWindowText << Colours::clWindow;
    QTest::newRow("hide, show") << "HH" << QStringLiteral("Ukryj tekst...") << Colours::clWindow << Colours::clWindow;
    // A theme chosen while the text is hidden puts its own background on the view at once. The
    // button's caption and the remembered colour stay as the hiding left them.
    QTest::newRow("hide, theme") << "HW" << QStringLiteral("Pokaż tekst...") << springBackground << Colours::clWindow;
    // After that theme the text is readable again, so the next click hides it once more instead of
    // restoring clWindow: the background becomes (39, 80, 51) and (148, 218, 135) is remembered.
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
    // Steps are played from left to right; a letter other than H counts as the theme.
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
    // Compares two yes-or-no answers: are the painted colours equal, and does the theme say they
    // should be. For "H" both are true; for "HW" both are false, as spring's background differs
    // from its text.
    QCOMPARE(painted.color(QPalette::Base) == painted.color(QPalette::Text),
             background == m_form->theme().colour(Target::ConversationText));
}

void ExtrasTest::fixedThemes_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("theme"); // Themes::Fixed
    // In the order of Themes::Fixed.
    const QStringList captions{QStringLiteral("Domyślny"),  QStringLiteral("Wiosna"),   QStringLiteral("Lato"),
                               QStringLiteral("Jesień"),    QStringLiteral("Zima"),     QStringLiteral("Wesoły"),
                               QStringLiteral("Dziecięcy"), QStringLiteral("Roślinny"), QStringLiteral("Techniczny"),
                               QStringLiteral("Metal")};
    // The index in the list is the number later cast to Themes::Fixed, so a caption out of place
    // would be compared with another theme's colours.
    for (int theme = 0; theme < captions.size(); ++theme)
        QTest::newRow(qPrintable(captions[theme])) << captions[theme] << theme;
}

void ExtrasTest::fixedThemes()
{
    QFETCH(QString, caption);
    QFETCH(int, theme);
    // The expected colours come from the same table the program uses; what is tested is that each
    // menu item leads to the right entry and that the entry reaches the controls.
    const ThemeColours &colours = Themes::fixed(static_cast<Themes::Fixed>(theme));
    // Start from another theme, so that every colour has to change.
    item(caption == QLatin1String("Metal") ? QStringLiteral("Wiosna") : QStringLiteral("Metal"))->trigger();
    item(caption)->trigger();
    for (int target = 0; target < 8; ++target)
        QCOMPARE(m_form->theme().colour(static_cast<Target>(target)), colours[target]);

    // The stored RGB values are what the controls are painted with.
    if (!colours[0].isNamed())
        QCOMPARE(paintedColours(), asPainted(colours));
}

void ExtrasTest::defaultColoursFollowDesktopPalette()
{
    // A different theme first, so that "Domyślny" has to bring the desktop's colours back rather
    // than find them still in place.
    item(QStringLiteral("Lato"))->trigger();
    item(QStringLiteral("Domyślny"))->trigger();
    // As the owner of the windows wires it.
    DesktopPalette watcher;
    connect(&watcher, &DesktopPalette::changed, m_form.get(), &MainWindow::followDesktopPalette);
    const QPalette original = QApplication::palette();
    QPalette desktop = original;
    // Four roles get four distinct colours, so each colour read back below names the role it came
    // from.
    desktop.setColor(QPalette::ToolTipBase, QColor(1, 2, 3));
    desktop.setColor(QPalette::Base, QColor(4, 5, 6));
    desktop.setColor(QPalette::Text, QColor(7, 8, 9));
    desktop.setColor(QPalette::Button, QColor(10, 11, 12));
    QApplication::setPalette(desktop);
    // Palettes are copied by value, so these keep what the controls had while the changed desktop
    // palette was in force.
    const QPalette users = control<QListWidget>(*m_form, QStringLiteral("usersList"))->palette();
    const QPalette dialog =
        control<ConversationView>(*m_form, QStringLiteral("conversationView"))->viewport()->palette();
    const QPalette window = m_form->palette();
    const QPalette statusBar = control<StatusBar>(*m_form, QStringLiteral("statusBar"))->palette();
    // Restored before the first check, because a failing check returns at once and would leave the
    // whole program with the odd palette for later tests.
    QApplication::setPalette(original);

    // The users list takes its background from the tooltip role, while its text stays at a fixed
    // green that no changed role contains.
    QCOMPARE(users.color(QPalette::Base), QColor(1, 2, 3));
    QCOMPARE(users.color(QPalette::Text), QColor(0, 128, 0));
    QCOMPARE(dialog.color(QPalette::Base), QColor(4, 5, 6));
    QCOMPARE(dialog.color(QPalette::Text), QColor(7, 8, 9));
    // The window and the status bar are painted with the button role, not with the palette's own
    // window role.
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
    // A zero timer fires as soon as events are processed. The lambda refers to local variables, so
    // it has to run before this function ends, which it does if the animation handles events while
    // trigger() is still running.
    if (!choiceDuringAnimation.isEmpty())
        QTimer::singleShot(0, m_form.get(), [&] {
            chosen = true;
            item(choiceDuringAnimation)->trigger();
        });
    item(QStringLiteral("for Ola :)"))->trigger();
    // Confirms that the second choice really came during the animation; otherwise the row would
    // prove nothing.
    QCOMPARE(chosen, !choiceDuringAnimation.isEmpty());
    // Passes count from 0, so the last is AnimationPasses - 1. Its colours are expected in all the
    // rows: neither a fixed theme nor a second start of the animation, chosen meanwhile, may
    // change the final result.
    const ThemeColours last = Themes::animationPass(Themes::AnimationPasses - 1);
    for (int target = 0; target < 8; ++target)
        QCOMPARE(m_form->theme().colour(static_cast<Target>(target)), last[target]);
    QCOMPARE(paintedColours(), asPainted(last));
    QVERIFY(m_errors.isEmpty());
}

// --- saving ---

void ExtrasTest::saveWritesViewLinesInCp1250()
{
    // The new line comes after the greeting the window starts with, which is why the expected file
    // begins with four other lines.
    control<ConversationView>(*m_form, QStringLiteral("conversationView"))
        ->appendLines({QStringLiteral("Ola: zażółć gęślą jaźń")});
    control<QToolButton>(*m_form, QStringLiteral("hideTextButton"))->click(); // hidden text is saved all the same
    const QString path = m_dir->filePath(QStringLiteral("rozmowa"));
    // Type 2 leaves the name bare, so the file can be opened below under exactly this path.
    chooseSaveAs(path, 2);
    control<QToolButton>(*m_form, QStringLiteral("saveButton"))->click();

    // Opened without the Text flag, so that the "\r\n" line ends are read as they lie on disk.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stars(57, '*');
    // Bytes of code page 1250, one for each letter: "ż" is BF, "ó" F3, "ł" B3, "ć" E6. A hex
    // escape takes in any hex digits that follow it, so a changed text may need the literal split
    // after an escape.
    const QByteArray expected = stars + "\r\n> Witaj !\r\n> Dochodzisz jako nowy u\xBFytkownik czatu...\r\n" + stars
                                + "\r\nOla: za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1\r\n";
    QCOMPARE(file.readAll(), expected);
    QVERIFY(m_errors.isEmpty());
}

// A long conversation is shown from its end: a save asked for before its beginning is here
// writes the whole of it once it is, never half.
void ExtrasTest::saveAndReaderWaitForTheWholeConversation()
{
    const auto lines = [](const QStringList &raw) { return chat::chatLines(raw, QStringLiteral("Ala")); };
    const QString path = m_dir->filePath(QStringLiteral("rozmowa.txt"));
    const auto *view = control<ConversationView>(*m_form, QStringLiteral("conversationView"));
    // Taken before loading starts, as it has to come back unchanged at the end. It may be empty,
    // and the trimmed() below then removes the joining space.
    const QString description = view->accessibleDescription();
    const QString stillComing = QStringLiteral("Początek rozmowy jeszcze się wczytuje.");
    m_form->awaitEarlierLines();
    QCOMPARE(view->accessibleDescription(), (description + QLatin1Char(' ') + stillComing).trimmed());
    m_form->showLines(lines({QStringLiteral("Ola: koniec")}));
    chooseSaveAs(path, 2);
    control<QToolButton>(*m_form, QStringLiteral("saveButton"))->click();
    // The save has been accepted in the dialog but is held back, since the beginning is still to
    // come.
    QVERIFY(!QFile::exists(path));

    // Two earlier blocks arrive in reading order with a new line between them. Earlier blocks go
    // above "koniec" and after each other; the new line goes to the end.
    m_form->showEarlierLines(lines({QStringLiteral("Ola: początek")}));
    m_form->showLines(lines({QStringLiteral("Ala: w trakcie")}));
    m_form->showEarlierLines(lines({QStringLiteral("Ola: środek")}));
    // Having some earlier lines is not enough to release the save; it waits for
    // earlierLinesComplete().
    QVERIFY(!QFile::exists(path));
    QVERIFY(view->accessibleDescription().endsWith(stillComing));
    // This call writes the held file and removes the loading notice. No second click on the save
    // button is made.
    m_form->earlierLinesComplete();
    QCOMPARE(view->accessibleDescription(), description);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> saved = file.readAll().split('\n');
    // The first four lines are the greeting with its two rows of stars. The last, empty element
    // comes from splitting after the final line break.
    QCOMPARE(saved.mid(4), (QList<QByteArray>{"Ola: pocz\xB9tek\r", "Ola: \x9Crodek\r", "Ola: koniec\r",
                                                "Ala: w trakcie\r", ""}));
    QVERIFY(m_errors.isEmpty());
}

void ExtrasTest::saveDialogSettingsAndMemory()
{
    QList<SaveDialog::Choice> offered;
    QString title;
    QList<SaveDialog::Filter> filters;
    const QString path = m_dir->filePath(QStringLiteral("zapis"));
    // Records what the dialog holds at the moment it opens, before the answer is given, so
    // "offered" shows what a user would see each time.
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
    // The first time there is no name and the text type is set; the second time both values of the
    // previous answer are offered again.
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
    // The extension is added just for the text type, and just if the name doesn't already end in
    // it in either case. Another extension is kept in front: "rozmowa.log" becomes
    // "rozmowa.log.txt".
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
    // The dialog must remember the completed name and not the one typed, since that is what it
    // offers next.
    QCOMPARE(control<SaveDialog>(*m_form, QStringLiteral("saveDialog"))->fileName(), m_dir->filePath(saved));
    // Accepting the name offered next time saves the same file again, never a doubled extension.
    control<SaveDialog>(*m_form, QStringLiteral("saveDialog"))->setExecutor([](const SaveDialog &dialog) {
        return SaveDialog::Choice{dialog.fileName(), dialog.filterIndex()};
    });
    control<QToolButton>(*m_form, QStringLiteral("saveButton"))->click();
    // One file after two saves: the second wrote over the first. For "rozmowa" an extension added
    // again would have left "rozmowa.txt.txt" beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{saved});
    QVERIFY(m_errors.isEmpty());
}

void ExtrasTest::saveCancelledWritesNothing()
{
    const QString earlier = m_dir->filePath(QStringLiteral("wcześniej.txt"));
    // Gives the dialog a remembered name, so the test can tell whether cancelling loses it.
    control<SaveDialog>(*m_form, QStringLiteral("saveDialog"))->setFileName(earlier);
    control<SaveDialog>(*m_form, QStringLiteral("saveDialog"))->setExecutor([](const SaveDialog &) {
        // An empty optional is how the executor says that the user cancelled.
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
    // The message's "%1" is filled with the full path without extension; the ".txt" after it
    // matches the name completed by the text type.
    QTest::newRow("missing folder") << "brak/rozmowa"
                                    << "Cannot create file %1.txt.";
    // On Linux this device can be opened, but each write to it fails for lack of space, so the
    // error comes from writing and not from creating the file.
    QTest::newRow("full disk") << "/dev/full"
                               << "Disk full.";
}

void ExtrasTest::saveFailureReported()
{
    QFETCH(QString, path);
    QFETCH(QString, error);
    // A relative path passes by the first condition, so this concerns just the device row.
    REQUIRE_OR_SKIP(!QDir::isAbsolutePath(path) || QFile::exists(path), "the system has no such device");
    const QString fullPath = QDir::isAbsolutePath(path) ? path : m_dir->filePath(path);
    // The device needs type 2: with type 1 its name would get ".txt" and no longer lead to the
    // device.
    chooseSaveAs(fullPath, QDir::isAbsolutePath(path) ? 2 : 1);
    control<QToolButton>(*m_form, QStringLiteral("saveButton"))->click();
    // Exactly one message is expected. arg() is called just where there is a "%1" to fill, because
    // Qt prints a warning when there is none.
    QCOMPARE(m_errors, QStringList{error.contains(QLatin1String("%1")) ? error.arg(fullPath) : error});
}

// --- skins list ---

void ExtrasTest::skinsList_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: no file
    QTest::addColumn<QStringList>("items");
    // A key is the number of a menu place, so the missing 1, 3 and 4 leave blank items and
    // "Morska" stays third instead of moving up.
    QTest::newRow("keys 0 and 2 only") << QByteArray("[Skins]\r\n0=Klasyczna\r\n2=Morska\r\n")
                                       << QStringList{"Klasyczna", "", "Morska", "", ""};
    // The menu has places 0 to 4, so key 5 has nowhere to go. The key 1 of the other section must
    // not be taken, and the byte 9C is "ś" in code page 1250.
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
        // The file object ends with this block, which flushes and closes it before the new window
        // reads the list.
        QFile skins(m_dir->filePath(QStringLiteral("Skins/Set.skn")));
        QVERIFY(skins.open(QIODevice::WriteOnly));
        skins.write(file);
    }
    QVERIFY(QDir::setCurrent(m_dir->path()));
    // The window from init() was made in an empty folder and has blank skins, so it must be
    // replaced after the current directory has changed.
    m_form = std::make_unique<MainWindow>(); // it reads the skins list as it is made

    const QList<QAction *> actions = control<QMenu>(*m_form, QStringLiteral("skinsMenu"))->actions();
    QCOMPARE(actions.size(), items.size());
    for (int i = 0; i < items.size(); ++i) {
        const bool separator = items[i] == QLatin1String("-");
        // A "-" in the list has to become a real separator line, not an item with that text.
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
    // Position and size inside the parent: both panels grow to 254 by 102 at the same x, and just
    // their y differs.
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
    // isVisible() is true just when the parents are visible too, so the window must be shown
    // before a panel can count as visible.
    m_form->show();

    item(caption)->trigger();
    QVERIFY(panel->isVisible());
    // Checked right after trigger() with no waiting, so the growth must be complete when that call
    // returns.
    QCOMPARE(panel->geometry(), grown);
    QVERIFY(timer->isActive());

    // A second choice replays the growth but leaves the running hide timer as it was: a restarted
    // timer would have more time left than before, unless the growth itself took half its interval.
    QTRY_VERIFY_WITH_TIMEOUT(timer->remainingTime() < 2500, 10000);
    // Taken just before the second choice, once less than 2500 ms are left, so that a restart
    // would show as a higher value.
    const int remainingBefore = timer->remainingTime();
    item(caption)->trigger();
    QCOMPARE(panel->geometry(), grown);
    QVERIFY(timer->remainingTime() <= remainingBefore); // -1 once it has fired

    // The limit is far above the time that remains; the macro goes on as soon as the panel is
    // hidden.
    QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 20000);
    // The timer must stop after hiding, or it would keep firing on a hidden panel.
    QVERIFY(!timer->isActive());
    QVERIFY(m_errors.isEmpty());
}

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included after
// the class, at the end.
CZATOWIK_TEST_MAIN(ExtrasTest)
#include "tst_extras.moc"
