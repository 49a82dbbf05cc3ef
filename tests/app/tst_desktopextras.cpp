// The chat window's desktop extras on the real windows: names for screen readers, spoken notes,
// the history kept from a real chat and its window, and Ctrl+F.
#include "app/Startup.h"
#include "chat/ChatSession.h"
#include "forms/HistoryWindow.h"
#include "history/HistoryStore.h"
#include "tests/support/TempDataHome.h"
#include "tests/support/TestSettings.h"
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

QWidget *topLevel(const char *className)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->inherits(className))
            return window;
    }
    return nullptr;
}

// What the accessibility tree of a window says about each named control, walking it as a
// screen reader does: from the window's interface down through its children.
QHash<QString, QPair<QString, QString>> treeNames(QWidget *window)
{
    QHash<QString, QPair<QString, QString>> names;
    QList<QAccessibleInterface *> todo{QAccessible::queryAccessibleInterface(window)};
    while (!todo.isEmpty()) {
        QAccessibleInterface *node = todo.takeFirst();
        if (!node || !node->isValid())
            continue;
        if (QObject *object = node->object(); object && !object->objectName().isEmpty())
            names.insert(object->objectName(), {node->text(QAccessible::Name), node->text(QAccessible::Description)});
        for (int i = 0; i < node->childCount(); ++i)
            todo.append(node->child(i));
    }
    return names;
}

} // namespace

class DesktopExtrasTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        ErrorDisplay::setSink([this](const QString &text) { m_errors << text; });
        QDir::setCurrent(QDir::tempPath()); // the folder field takes 17 characters
    }

    void init()
    {
        QDir(history::HistoryStore::defaultDir()).removeRecursively();
        m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/dxXXXXXX"_s);
        QVERIFY(m_dir->isValid());
        m_errors.clear();
        m_windows = std::make_unique<Startup>();
        m_main = topLevel("MainWindow");
        QVERIFY(m_main);
    }

    void cleanup()
    {
        m_windows.reset();
        m_dir.reset();
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    }

    void accessibleNames_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        const auto row = [](const char *window, const char *control, const QString &name) {
            QTest::addRow("%s/%s", window, control)
                << QString::fromLatin1(window) << QString::fromLatin1(control) << name;
        };
        row("MainWindow", "conversationView", u"Rozmowa"_s);
        row("MainWindow", "usersList", u"Obecni"_s);
        row("MainWindow", "messageField", u"Tekst wiadomości"_s);
        row("MainWindow", "sendButton", u"Wyślij"_s);
        row("MainWindow", "saveButton", u"Zapisz rozmowę"_s);
        row("MainWindow", "hideTextButton", u"Ukryj lub pokaż tekst"_s);
        row("MainWindow", "retortsButton", u"Odzywki"_s);
        row("MainWindow", "toolsButton", u"Dodatki"_s);
        row("MainWindow", "statusBar", u"Pasek stanu"_s);
        row("MainWindow", "FindText", u"Szukany tekst"_s);
        row("MainWindow", "FindClear", u"Wyczyść"_s);
        row("TfmSet", "folderField", u"Nazwa serwera"_s);
        row("TfmSet", "nickField", u"Nick"_s);
        row("TfmSet", "joinButton", u"OK"_s);
        row("TfmMessage", "messageText", u"Treść wiadomości"_s);
        row("TfmMessage", "sendToAuthorButton", u"Wyślij do autora"_s);
        row("TfmOdzywki", "retortsList", u"Odzywki"_s);
        row("TfmOdzywki", "passwordField", u"Hasło"_s);
        row("TfmOdzywki", "unlockButton", u"Wejdź"_s);
        row("TfmAdd", "calculatorButton", u"Kalkulator"_s);
        row("TfmAdd", "closeButton", u"Zamknij"_s);
        row("HistoryWindow", "Rozmowy", u"Rozmowy"_s);
        row("HistoryWindow", "Podglad", u"Treść rozmowy"_s);
        row("HistoryWindow", "Szukaj", u"Szukany tekst"_s);
    }

    void accessibleNames()
    {
        QFETCH(QString, window);
        QFETCH(QString, control);
        QFETCH(QString, name);

        openHistoryWindow();
        QCoreApplication::processEvents();
        QWidget *top = topLevel(window.toLatin1().constData());
        QVERIFY(top);
        // Hidden windows are named too, before a reader first meets them.
        const auto names = treeNames(top);
        QVERIFY2(names.contains(control), qPrintable(names.keys().join(u' ')));
        QCOMPARE(names.value(control).first, name);
        QVERIFY(!names.value(control).second.isEmpty());
    }

    // Every control a user can reach has both, in every window; none goes without a name, and no
    // hidden widget is there for a reader to find.
    void noControlGoesUnnamed()
    {
        openHistoryWindow();
        QCoreApplication::processEvents();
        for (QWidget *top : QApplication::topLevelWidgets()) {
            for (QWidget *control : top->findChildren<QWidget *>()) {
                const bool reachable =
                    control->focusPolicy() != Qt::NoFocus || qobject_cast<QAbstractButton *>(control);
                if (!reachable || control->objectName().startsWith(u"qt_"_s))
                    continue;
                const QString where =
                    QString::fromLatin1(control->window()->metaObject()->className()) + u'/' + control->objectName();
                QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(where));
                QVERIFY2(!control->accessibleDescription().isEmpty(), qPrintable(where));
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
        const auto quiet = qScopeGuard([] { Announcer::setListener({}); });
        QVERIFY(join(u"Ala"_s));
        chat::ChatSession other;
        QVERIFY(other.acceptDirectory(dirName()));
        QTRY_COMPARE(m_main->findChild<QListWidget *>(u"usersList"_s)->count(), 1);
        QCOMPARE(other.registerNick(u"Ola"_s), chat::ChatSession::Registration::Registered);
        other.send(u"Cześć!"_s);
        m_main->findChild<QLineEdit *>(u"messageField"_s)->setText(u"moje"_s);
        QTest::mouseClick(m_main->findChild<QPushButton *>(u"sendButton"_s), Qt::LeftButton);
        auto *view = m_main->findChild<ConversationView *>(u"conversationView"_s);
        QTRY_VERIFY(view->lines().contains(u"Ala: moje"_s));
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
        QCOMPARE(text->textInterface()->characterCount(), all.size());
        QCOMPARE(text->textInterface()->text(0, int(all.size())), all);
        const int at = int(all.indexOf(u"Ola: Cześć!"_s));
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
        QVERIFY(m_windows->waitForHistory());

        const history::HistoryStore store(history::HistoryStore::defaultDir());
        QVERIFY(store.dir().startsWith(m_dataHome.path()));
        const QList<history::Conversation> kept = store.conversations();
        if (!enabled) {
            QVERIFY(kept.isEmpty());
            return;
        }
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept[0].folder, QDir::cleanPath(m_dir->path()));
        const QList<history::Line> lines = store.read(kept[0].path);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].text, u"Ola: Zapamiętaj to"_s);
        QVERIFY(qAbs(lines[0].arrived.secsTo(QDateTime::currentDateTime())) < 600);
        settings.remove(u"History/Enabled"_s);
    }

    void historyWindowListsAndSearches()
    {
        const history::HistoryStore store(history::HistoryStore::defaultDir());
        const QDateTime monday(QDate(2026, 12, 14), QTime(10, 0));
        const QString first = store.create(u"/mnt/czat"_s, monday);
        QVERIFY(store.append(first, {{monday, u"Ala: gdzie jest ŻÓŁW?"_s}, {monday, u"Ola: nie wiem"_s}}));
        const QString second = store.create(u"/mnt/inny"_s, monday.addDays(1));
        QVERIFY(store.append(second, {{monday.addDays(1), u"Ula: dzień dobry"_s}}));

        HistoryWindow *window = openHistoryWindow();
        auto *list = window->findChild<QTreeWidget *>(u"Rozmowy"_s);
        QCOMPARE(list->topLevelItemCount(), 2);
        const QString text = window->findChild<QPlainTextEdit *>(u"Podglad"_s)->toPlainText();
        QVERIFY2(text.contains(u"Ula: dzień dobry"_s), qPrintable(text)); // the newest is shown

        window->search(u"zolw"_s);
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(1), u"/mnt/czat"_s);
        QCOMPARE(list->topLevelItem(0)->text(0), u"2026-12-14 10:00"_s);
        QVERIFY(window->findChild<QPlainTextEdit *>(u"Podglad"_s)
                    ->toPlainText()
                    .contains(u"2026-12-14 10:00:00  Ala: gdzie jest ŻÓŁW?"_s));
        QCOMPARE(window->findChild<QPlainTextEdit *>(u"Podglad"_s)->extraSelections().size(), 1);
        window->search(QString());
        QCOMPARE(list->topLevelItemCount(), 2);
    }

    void ctrlFOpensTheFindBar()
    {
        QApplication::setActiveWindow(m_main);
        QVERIFY(QTest::qWaitForWindowActive(m_main));
        QTest::keyClick(m_main, Qt::Key_F, Qt::ControlModifier);
        auto *bar = m_main->findChild<FindBar *>();
        QVERIFY(bar && bar->isVisible());
        QCOMPARE(QApplication::focusWidget(), bar->findChild<QWidget *>(u"FindText"_s));
    }

private:
    TempDataHome m_dataHome; // the history of the joins made here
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

    QString dirName() const { return QFileInfo(m_dir->path()).fileName(); }

    bool join(const QString &nick)
    {
        QWidget *settings = topLevel("TfmSet");
        settings->findChild<QLineEdit *>(u"folderField"_s)->setText(dirName());
        settings->findChild<QLineEdit *>(u"nickField"_s)->setText(nick);
        QTest::mouseClick(settings->findChild<QPushButton *>(u"joinButton"_s), Qt::LeftButton);
        // The join runs on the chat object's thread; the window hides once it has succeeded.
        return QTest::qWaitFor([settings] { return settings->isHidden(); }, 10000);
    }

    TestSettings m_settings;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Startup> m_windows;
    QWidget *m_main = nullptr;
    QStringList m_errors;
};

QTEST_MAIN(DesktopExtrasTest)
#include "tst_desktopextras.moc"
