// The chat window's desktop extras on the real windows: names for screen readers, spoken notes,
// the history kept from a real chat and its window, and Ctrl+F.
#include "app/Startup.h"
#include "chat/ChatSession.h"
#include "forms/HistoryWindow.h"
#include "history/HistoryStore.h"
#include "store/ChatLog.h"
#include "store/Cp1250.h"
#include "tests/support/Files.h"
#include "tests/support/TempDataHome.h"
#include "tests/support/TestSettings.h"
#include "tests/support/WindowJoin.h"
#include "widgets/Announcer.h"
#include "widgets/ConversationView.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/FindBar.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Goes by the class name in the meta-object, so a window can be found without its header, and
// subclasses match too. Gives null when there is no such window, which init checks for.
QWidget *topLevel(const char *className)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->inherits(className))
            return window;
    }
    return nullptr;
}

} // namespace

// Each test gets a new Startup and an empty chat folder from init. The other person in a chat is a
// plain ChatSession on the same folder, so lines and nicks reach the window through that folder
// and are waited for with QTRY macros.
class DesktopExtrasTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Gathers the errors reported during a test; cleanup fails the test if there were any.
        ErrorDisplay::setSink([this](const QString &text) { m_errors << text; });
        QDir::setCurrent(QDir::tempPath()); // the folder field takes 17 characters
    }

    void init()
    {
        // The history is on disk and outlives the windows: conversations from the test before
        // would spoil counts such as the single one expected in historyFollowsTheSetting.
        QDir(history::HistoryStore::defaultDir()).removeRecursively();
        // "dx" and six random characters make a name of eight, which fits the folder field.
        m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/dxXXXXXX"_s);
        QVERIFY(m_dir->isValid());
        m_errors.clear();
        m_windows = std::make_unique<Startup>();
        m_main = topLevel("MainWindow");
        QVERIFY(m_main);
    }

    // The windows go before their folder, so that nothing is still at work in it when it is
    // deleted. closedDuringTheFillKeepsTheEnd has already reset m_windows, and a second reset does
    // nothing. The errors are checked last, so those raised while closing count too.
    void cleanup()
    {
        m_windows.reset();
        m_dir.reset();
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    }

    // Every control a user can reach, named by us or not, in every window, hidden ones too:
    // what a screen reader gets from its accessible interface is a name and a description, and
    // no two controls of a window go by the same name. A field's own clear button counts too.
    void everyControlIsNamedForAReader()
    {
        // Opened so that its controls are among those checked.
        openHistoryWindow();
        QCoreApplication::processEvents();
        for (QWidget *top : QApplication::topLevelWidgets()) {
            QHash<QString, QString> named; // name -> where
            for (QWidget *control : top->findChildren<QWidget *>()) {
                // A button counts even when it takes no focus, because it can still be clicked;
                // the clear button inside a text field is such a one.
                const bool reachable =
                    control->focusPolicy() != Qt::NoFocus || qobject_cast<QAbstractButton *>(control);
                // findChildren also goes down into child windows. Their controls are skipped here
                // and checked when the loop reaches that window itself, as names must differ only
                // within one window.
                if (!reachable || control->window() != top)
                    continue;
                const QString where = QString::fromLatin1(top->metaObject()->className()) + u'/'
                                      + QString::fromLatin1(control->metaObject()->className()) + u' '
                                      + control->objectName();
                QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(control);
                QVERIFY2(reader && reader->isValid(), qPrintable(where));
                const QString name = reader->text(QAccessible::Name);
                QVERIFY2(!name.isEmpty(), qPrintable(where));
                QVERIFY2(!reader->text(QAccessible::Description).isEmpty(), qPrintable(where));
                QVERIFY2(!named.contains(name), qPrintable(where + u" and "_s + named.value(name) + u": "_s + name));
                named.insert(name, where);
            }
        }
    }

    // A line from someone else and a newcomer are said; one's own line is not. The conversation
    // reads as text.
    void newLinesAndNewcomersAreSaid()
    {
        QStringList said;
        Announcer::setListener(
            [&](QWidget *source, const QString &text) { said << source->objectName() + u": "_s + text; });
        // The listener holds a reference to the local list, so it has to be gone when this
        // function ends, also when a failed check returns early.
        const auto quiet = qScopeGuard([] { Announcer::setListener({}); });
        QVERIFY(join(u"Ala"_s));
        chat::ChatSession other;
        QVERIFY(other.acceptDirectory(dirName()));
        // Ola registers only after the list has shown Ala alone; otherwise she could be there from
        // the first look and not count as a newcomer.
        QTRY_COMPARE(m_main->findChild<QListWidget *>(u"usersList"_s)->count(), 1);
        QCOMPARE(other.registerNick(u"Ola"_s), chat::ChatSession::Registration::Registered);
        other.send(u"Cześć!"_s);
        m_main->findChild<QLineEdit *>(u"messageField"_s)->setText(u"moje"_s);
        QTest::mouseClick(m_main->findChild<QPushButton *>(u"sendButton"_s), Qt::LeftButton);
        auto *view = m_main->findChild<ConversationView *>(u"conversationView"_s);
        // Once Ala's own line is in the view it has made its way through the chat, so its absence
        // from the announcements means it was left out, not that it was late.
        QTRY_VERIFY(view->lines().contains(u"Ala: moje"_s));
        // Ola has to be seen in the list before she leaves, or her coming and going could fall
        // between two polls and neither would be said.
        QTRY_COMPARE(m_main->findChild<QListWidget *>(u"usersList"_s)->count(), 2);
        other.leave();
        QTRY_COMPARE(m_main->findChild<QListWidget *>(u"usersList"_s)->count(), 1);

        // The two polls run apart: the line and the newcomer may come in either order.
        said.sort();
        QCOMPARE(said, (QStringList{u"conversationView: Ola: Cześć!"_s, u"usersList: Dołącza: Ola."_s,
                                    u"usersList: Wychodzi: Ola."_s}));
        QAccessibleInterface *text = QAccessible::queryAccessibleInterface(view);
        QVERIFY(text && text->textInterface());
        const QString all = view->lines().join(u'\n');
        // The accessible text must equal the lines joined by single newlines, so a position found
        // in one holds in the other.
        QCOMPARE(text->textInterface()->characterCount(), all.size());
        QCOMPARE(text->textInterface()->text(0, int(all.size())), all);
        const int at = int(all.indexOf(u"Ola: Cześć!"_s));
        // Eleven is the length of the line: five for "Ola: " and six for "Cześć!".
        QCOMPARE(text->textInterface()->text(at, at + 11), u"Ola: Cześć!"_s);
    }

    void historyFollowsTheSetting_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("kept") << true;
        QTest::newRow("turned off") << false;
    }

    void historyFollowsTheSetting()
    {
        QFETCH(bool, enabled);
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, u"Czatowik"_s, u"czatowik"_s);
        // The windows are already built at this point, so the "turned off" row passes only if the
        // setting is read later than that. sync() writes the value out before the chat is joined.
        settings.setValue(u"History/Enabled"_s, enabled);
        settings.sync();

        QVERIFY(join(u"Ala"_s));
        chat::ChatSession other;
        QVERIFY(other.acceptDirectory(dirName()));
        QCOMPARE(other.registerNick(u"Ola"_s), chat::ChatSession::Registration::Registered);
        other.send(u"Zapamiętaj to"_s);
        QTRY_VERIFY(
            m_main->findChild<ConversationView *>(u"conversationView"_s)->lines().contains(u"Ola: Zapamiętaj to"_s));
        other.leave();
        // Without this wait the "turned off" row could pass merely because nothing had been
        // written yet.
        QVERIFY(m_windows->waitForHistory());

        const history::HistoryStore store(history::HistoryStore::defaultDir());
        QVERIFY(store.dir().startsWith(m_dataHome.path()));
        const QList<history::Conversation> kept = store.conversations();
        if (!enabled) {
            QVERIFY(kept.isEmpty());
            // This row ends here, so it removes the key itself instead of at the end of the
            // function.
            settings.remove(u"History/Enabled"_s);
            return;
        }
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept[0].folder, QDir::cleanPath(m_dir->path()));
        const QList<history::Line> lines = store.read(kept[0].path);
        // Ola's line is the only one kept: neither the log's banner nor her joining and leaving
        // make a history line.
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].text, u"Ola: Zapamiętaj to"_s);
        // The line arrived at some moment during this test; 600 seconds leave room for a slow run.
        QVERIFY(qAbs(lines[0].arrived.secsTo(QDateTime::currentDateTime())) < 600);
        settings.remove(u"History/Enabled"_s);
    }

    // A long conversation comes from its end first: once all of it is here, the view and the
    // history hold every line once, in the log's order, with a line sent meanwhile last.
    void longConversationWholeAndInOrder()
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, u"Czatowik"_s, u"czatowik"_s);
        settings.setValue(u"History/Enabled"_s, true);
        settings.sync();
        // Three times MaxChunkBytes is too much for a single chunk, so the log has to come in
        // parts.
        QStringList all = writeLongLog(3 * store::LogReader::MaxChunkBytes);
        QVERIFY(!all.isEmpty());

        QVERIFY(join(u"Ala"_s));
        const auto *view = m_main->findChild<ConversationView *>(u"conversationView"_s);
        QTRY_VERIFY(view->lineCount() > 4);
        // Sent once the view has begun to fill. Wherever the loading stands by then, the line
        // belongs at the very end of the expected list.
        m_windows->room().send(u"w trakcie"_s);
        all << u"Ala: w trakcie"_s;
        QTRY_COMPARE_WITH_TIMEOUT(view->lineCount(), store::ChatLog::bannerLines().size() + all.size(), 30000);
        // The banner is shown at the top of the view but is not kept, so the history further down
        // is compared with the lines alone.
        QCOMPARE(view->lines(), store::ChatLog::bannerLines() + all);
        QTRY_VERIFY_WITH_TIMEOUT(m_windows->waitForHistory(), 30000);

        const history::HistoryStore store(history::HistoryStore::defaultDir());
        const QList<history::Conversation> kept = store.conversations();
        QCOMPARE(kept.size(), 1);
        QStringList historyLines;
        QDateTime previous;
        for (const history::Line &line : store.read(kept[0].path)) {
            historyLines << line.text;
            // Times may not go back from one line to the next, although the end of the log was
            // read before its beginning. The first line has no earlier one to compare with.
            QVERIFY(!previous.isValid() || line.arrived >= previous);
            previous = line.arrived;
        }
        QCOMPARE(historyLines, all);
        settings.remove(u"History/Enabled"_s);
    }

    // Closed while the beginning still fills in above: the history keeps what was shown, the
    // last lines too, in the log's order and none twice.
    void closedDuringTheFillKeepsTheEnd()
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, u"Czatowik"_s, u"czatowik"_s);
        settings.setValue(u"History/Enabled"_s, true);
        settings.sync();
        // A log this long makes it likely that the window closes during the fill. The checks hold
        // either way; if the fill was already over, the test only notes it at the end.
        const QStringList all = writeLongLog(24 * store::LogReader::MaxChunkBytes);
        QVERIFY(!all.isEmpty());
        QVERIFY(join(u"Ala"_s));
        const auto *view = m_main->findChild<ConversationView *>(u"conversationView"_s);
        QTRY_VERIFY(view->lineCount() > 4);
        // Asked now because the room is reached through m_windows, which the next line destroys.
        const bool filling = m_windows->room().fillingEarlier();
        // Destroying Startup is the close under test. The store is read straight afterwards with
        // no wait, so the history must be complete by the time the destructor returns.
        m_windows.reset();
        settings.remove(u"History/Enabled"_s);

        const history::HistoryStore store(history::HistoryStore::defaultDir());
        const QList<history::Conversation> kept = store.conversations();
        QCOMPARE(kept.size(), 1);
        QStringList historyLines;
        for (const history::Line &line : store.read(kept[0].path))
            historyLines << line.text;
        QVERIFY(!historyLines.isEmpty());
        QCOMPARE(historyLines.last(), all.last());
        qsizetype at = 0;
        for (const QString &line : historyLines) {
            // Each search starts just past the last hit, so a line that is repeated or out of
            // order is not found: after a hit at 5 the search goes on from 6, and the same line
            // again gives -1. Gaps are allowed, since the close may come before all lines have.
            // This works because the number in each written line makes it unique.
            at = all.indexOf(line, at);
            QVERIFY2(at >= 0, qPrintable(line));
            ++at;
        }
        if (!filling)
            qInfo("the whole conversation had come before the close");
    }

    void historyWindowListsAndSearches()
    {
        const history::HistoryStore store(history::HistoryStore::defaultDir());
        // Both conversations are written straight to the store before the window opens. The second
        // is a day later, so it is the newest and the one to be shown first.
        const QDateTime monday(QDate(2026, 12, 14), QTime(10, 0));
        const QString first = store.create(u"/mnt/czat"_s, monday);
        QVERIFY(store.append(first, {{monday, u"Ala: gdzie jest ŻÓŁW?"_s}, {monday, u"Ola: nie wiem"_s}}));
        const QString second = store.create(u"/mnt/inny"_s, monday.addDays(1));
        QVERIFY(store.append(second, {{monday.addDays(1), u"Ula: dzień dobry"_s}, {monday.addDays(1), u"Ula: Ola?"_s}}));

        HistoryWindow *window = openHistoryWindow();
        auto *list = window->findChild<QTreeWidget *>(u"Rozmowy"_s);
        QCOMPARE(list->topLevelItemCount(), 2);
        auto *shown = window->findChild<QPlainTextEdit *>(u"Podglad"_s);
        const QString text = shown->toPlainText();
        QVERIFY2(text.contains(u"Ula: dzień dobry"_s), qPrintable(text)); // the newest is shown

        // A call by the nick joined with is marked, as in the conversation.
        QCOMPARE(shown->extraSelections().size(), 0);
        // The window is already open, so the marks must follow a change of name at once. Of the
        // two lines shown only "Ula: Ola?" has the nick, hence one mark.
        window->setCalledName(u"Ola"_s);
        QCOMPARE(shown->extraSelections().size(), 1);
        QCOMPARE(shown->extraSelections().at(0).cursor.selectedText(), u"Ola"_s);
        QCOMPARE(shown->extraSelections().at(0).format.background().color(), ConversationView::calledOutColour());

        // Finds "ŻÓŁW": letter case and Polish marks do not matter, with "ł" taken as "l". The
        // list shrinks to the first conversation and the preview changes to it.
        window->search(u"zolw"_s);
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(1), u"/mnt/czat"_s);
        QCOMPARE(list->topLevelItem(0)->text(0), u"2026-12-14 10:00"_s);
        QVERIFY(window->findChild<QPlainTextEdit *>(u"Podglad"_s)
                    ->toPlainText()
                    .contains(u"2026-12-14 10:00:00  Ala: gdzie jest ŻÓŁW?"_s));
        QCOMPARE(window->findChild<QPlainTextEdit *>(u"Podglad"_s)->extraSelections().size(), 1); // "Ola: …" is her own
        // An empty search lifts the filter, so both conversations are listed again.
        window->search(QString());
        window->setCalledName(QString());
        QCOMPARE(list->topLevelItemCount(), 2);
    }

    void ctrlFOpensTheFindBar()
    {
        // Both the shortcut and QApplication::focusWidget() depend on the window being active, so
        // the key is pressed only after that is confirmed.
        QApplication::setActiveWindow(m_main);
        QVERIFY(QTest::qWaitForWindowActive(m_main));
        QTest::keyClick(m_main, Qt::Key_F, Qt::ControlModifier);
        auto *bar = m_main->findChild<FindBar *>();
        QVERIFY(bar && bar->isVisible());
        QCOMPARE(QApplication::focusWidget(), bar->findChild<QWidget *>(u"FindText"_s));
    }

    // The bar's keys in the real window: each goes from the first of three finds to the next or
    // the previous one, round the end, and Esc closes the bar.
    void findBarKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("shift");
        // Counted from 0, where the first find is. With three finds, a step forward gives 1 and a
        // step back goes round to 2.
        QTest::addColumn<int>("current"); // after the key, from the first find
        QTest::newRow("Enter") << int(Qt::Key_Return) << false << 1;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << false << 1;
        QTest::newRow("Shift+Enter, round the start") << int(Qt::Key_Return) << true << 2;
        QTest::newRow("down arrow") << int(Qt::Key_Down) << false << 1;
        QTest::newRow("up arrow, round the start") << int(Qt::Key_Up) << false << 2;
    }

    void findBarKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, shift);
        QFETCH(int, current);
        auto *view = m_main->findChild<ConversationView *>(u"conversationView"_s);
        // Three of the four lines have the word, each spelt differently, and "Ala: nic" does not.
        // The lines go straight into the view, so no chat has to be joined.
        view->appendLines({u"Ola: żółw"_s, u"Ala: nic"_s, u"Ola: ŻÓŁW"_s, u"Ela: zolw"_s});
        QApplication::setActiveWindow(m_main);
        QVERIFY(QTest::qWaitForWindowActive(m_main));
        QTest::keyClick(m_main, Qt::Key_F, Qt::ControlModifier);
        auto *bar = m_main->findChild<FindBar *>();
        QVERIFY(bar && bar->isVisible());
        QWidget *field = QApplication::focusWidget();
        QCOMPARE(field, bar->findChild<QWidget *>(u"FindText"_s));
        QTest::keyClicks(field, u"zolw"_s);
        // The finds need not be there right after the last key, so they are waited for. size_t is
        // spelt out because QCOMPARE wants both sides of one type.
        QTRY_COMPARE(bar->finds().size(), size_t(3));
        QCOMPARE(bar->current(), 0);

        QTest::keyClick(field, Qt::Key(key), shift ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(bar->current(), current);
        QTest::keyClick(field, Qt::Key_Escape);
        // Esc must also drop the finds, not just hide the bar.
        QVERIFY(bar->isHidden());
        QVERIFY(bar->finds().empty());
    }

private:
    TempDataHome m_dataHome; // the history of the joins made here
    // Takes the user's way: finds the menu by its title, then triggers the item by its text, so a
    // change to either label has to be made here too. Gives null when there is no such menu, or
    // when the main window has no HistoryWindow child afterwards.
    HistoryWindow *openHistoryWindow()
    {
        QMenu *extras = nullptr;
        for (QMenu *menu : m_main->findChildren<QMenu *>())
            if (menu->title() == u"Dodatki"_s)
                extras = menu;
        if (!extras)
            return nullptr;
        for (QAction *item : extras->actions()) {
            if (item->text() == u"Historia rozmów..."_s)
                item->trigger();
        }
        return m_main->findChild<HistoryWindow *>();
    }

    // Just the last part of the path. It leads to the folder because initTestCase made the
    // temporary directory the current one, and it is short enough for the folder field.
    QString dirName() const { return QFileInfo(m_dir->path()).fileName(); }

    // Joins by way of the settings window, as a user would, and tells whether it worked. Other
    // people join through their own ChatSession instead.
    bool join(const QString &nick) { return joinThroughWindow(m_windows->settingsWindow(), dirName(), nick); }

    // A log of at least `size` bytes in the chat folder; its lines, after the banner.
    QStringList writeLongLog(qsizetype size) const
    {
        QStringList all;
        QByteArray bytes = store::ChatLog::banner();
        // The size is counted in encoded bytes, banner included, and the loop stops with the first
        // line that reaches it.
        for (int i = 0; bytes.size() < size; ++i) {
            all << u"Ola: wiersz %1 %2"_s.arg(i).arg(QString(i % 80, u'ą'));
            bytes += store::cp1250::encode(all.last()) + "\r\n";
        }
        // An empty list means the file could not be written; both callers check for that before
        // they join.
        if (!writeFileBytes(m_dir->filePath(u"Cache.ch"_s), bytes))
            return {};
        return all;
    }

    TestSettings m_settings;
    // Declared before m_windows, so that at destruction the windows go first here as well, as in
    // cleanup.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Startup> m_windows;
    // Not owned here. init looks it up again for each test, because the window is new with each
    // Startup; it must not be used once m_windows has been reset.
    QWidget *m_main = nullptr;
    QStringList m_errors;
};

QTEST_MAIN(DesktopExtrasTest)
#include "tst_desktopextras.moc"
