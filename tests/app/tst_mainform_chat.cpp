#include "app/MainWindow.h"
#include "app/MessageComposer.h"
#include "app/Startup.h"
#include "chat/ChatRoom.h"
#include "forms/kodSet.h"
#include "store/ChatLog.h"
#include "store/Cp1250.h"
#include "store/Error.h"
#include "store/IniFile.h"
#include "store/LockWait.h"
#include "tests/support/Bounds.h"
#include "tests/support/ChatFolder.h"
#include "tests/support/Controls.h"
#include "tests/support/Files.h"
#include "tests/support/Locks.h"
#include "tests/support/Notes.h"
#include "tests/support/StartupControls.h"
#include "tests/support/TempDataHome.h"
#include "tests/support/WindowJoin.h"
#include "widgets/ConversationView.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/StatusBar.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <memory>

namespace {

const QString directoryRefused = QStringLiteral("Nieprawidłowa nazwa serwera...");
const QString nickTaken = QStringLiteral("Ten nick jest już zajęty przez inną osobę.");

QColor labelColour(const QLabel *label) { return label->palette().color(QPalette::WindowText); }

// Runs a callback when a widget is painted: the one moment another copy can act during a join.
class OnPaint : public QObject {
public:
    OnPaint(QWidget *watched, std::function<void()> action) : m_action(std::move(action))
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_action)
            std::exchange(m_action, nullptr)();
        return false;
    }

private:
    std::function<void()> m_action;
};

// Counts the paints of a widget.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget *watched) { watched->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
    int count = 0;
};

// Records, for every key pressed in a field, whether a send was running then.
class KeyWitness : public QObject {
public:
    KeyWitness(QWidget *field, const MainWindow &window) : m_window(window) { field->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            duringSend << m_window.composer().sending();
        return false;
    }
    QList<bool> duringSend;

private:
    const MainWindow &m_window;
};

} // namespace

// The chat handlers of the main and settings windows on a real chat folder.
class MainFormChatTest : public QObject, private StartupControls {
    Q_OBJECT
public:
    MainFormChatTest() : StartupControls(m_windows) {}
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        ErrorDisplay::setSink([this](const QString &text) { m_errors << text; });
        // The folder field takes 17 characters, so the folder is named relative to its parent.
        QDir::setCurrent(QDir::tempPath());
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/czXXXXXX"));
        QVERIFY(m_dir->isValid());
        m_dirName = QFileInfo(m_dir->path()).fileName();
        QVERIFY(m_dirName.size() <= 17);
        m_errors.clear();
        m_windows = std::make_unique<Startup>();
    }

    void cleanup()
    {
        m_windows.reset();
        m_dir.reset();
    }

    void joinMarksTheWindowAndStartsPolling()
    {
        QVERIFY(join(QStringLiteral("Ala")));
        QCOMPARE(mainWindow().windowTitle(), QStringLiteral("Czatowik  -  Ala"));
        StatusBar *info = statusBar();
        QCOMPARE(info->panelCount(), 3);
        QCOMPARE(info->panelText(0), QStringLiteral("Ala"));
        QCOMPARE(info->panelText(1), m_dirName);
        QCOMPARE(info->panelText(2), QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
        QCOMPARE(info->panelRect(0).width(), 100);
        QCOMPARE(info->panelRect(1).width(), 80);
        QCOMPARE(info->panelRect(2).right(), info->width() - 1); // the last one reaches the end
        QVERIFY(usersPollTimer()->isActive());
        QVERIFY(logPollTimer()->isActive());
        QCOMPARE(mainWindow().focusWidget(), messageField());
        QVERIFY(settings().isHidden());
        QCOMPARE(room().nick(), QStringLiteral("Ala"));
        QCOMPARE(room().serverDir(), m_dirName);
        QCOMPARE(labelColour(folderLabel()), QColor(0, 0, 0));
        QCOMPARE(labelColour(nickLabel()), QColor(0, 0, 0));
        QVERIFY(joinStatus()->simpleText().isEmpty());

        QCOMPARE(fileBytes(QStringLiteral("Cache.ch")), store::ChatLog::banner());
        // The slot with the note that proves its copy alive.
        QCOMPARE(withPlainNotes(fileBytes(QStringLiteral("Set.usr"))),
                 QByteArray("[Live]\r\n0=Ala\r\n[Users]\r\n0=Ala\r\n"));
        QVERIFY(m_errors.isEmpty());
    }

    // The caption and panel show the nick as every other copy reads it from the registry.
    // A folder on a mount that keeps file locks on this machine: said once after the join, in the
    // status bar beside the program's path, not as an error.
    void joinNoticeInTheStatusBar()
    {
        QVERIFY(join(QStringLiteral("Ala")));
        const QString notice = QStringLiteral("Blokady plików w %1 działają tylko na tym komputerze (nfs, nolock).");
        emit room().joinNoticed(notice);
        StatusBar *info = statusBar();
        QCOMPARE(info->panelCount(), 4);
        QCOMPARE(info->panelText(2), QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
        QCOMPARE(info->panelText(3), notice);
        QCOMPARE(info->panelRect(2).width(), 200);
        QCOMPARE(info->panelRect(3).right(), info->width() - 1);
        QCOMPARE(info->toolTip(), notice);
        QCOMPARE(m_errors, QStringList());
    }

    void nickOutsideTheCodePageShowsAsStored()
    {
        QVERIFY(join(QStringLiteral("Ala\u263A")));
        QCOMPARE(withPlainNotes(fileBytes(QStringLiteral("Set.usr"))),
                 QByteArray("[Live]\r\n0=Ala?\r\n[Users]\r\n0=Ala?\r\n"));
        QCOMPARE(mainWindow().windowTitle(), QStringLiteral("Czatowik  -  Ala?"));
        QCOMPARE(statusBar()->panelText(0), QStringLiteral("Ala?"));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("folder"); // "%d" stands for the chat folder
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QByteArray>("registry");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("folderAccepted");
        QTest::newRow("empty folder") << ""
                                      << "Ala" << QByteArray() << directoryRefused << false;
        QTest::newRow("no such folder") << "%d/nic"
                                        << "Ala" << QByteArray() << directoryRefused << false;
        QTest::newRow("a file") << "%d/plik"
                                << "Ala" << QByteArray() << directoryRefused << false;
        QTest::newRow("closing slash") << "%d/"
                                       << "Ala" << QByteArray() << directoryRefused << false;
        QTest::newRow("closing backslash") << "%d\\"
                                           << "Ala" << QByteArray() << directoryRefused << false;
        QTest::newRow("empty nick") << "%d"
                                    << "" << QByteArray() << nickTaken << true;
        QTest::newRow("taken nick") << "%d"
                                    << "Ala" << QByteArray("[Users]\r\n3=Ala\r\n") << nickTaken << true;
        QTest::newRow("the free-slot text") << "%d" << QStringLiteral("<<Błąd>>") << QByteArray() << nickTaken << true;
    }
    void refusals()
    {
        QFETCH(QString, folder);
        QFETCH(QString, nick);
        QFETCH(QByteArray, registry);
        QFETCH(QString, status);
        QFETCH(bool, folderAccepted);
        QVERIFY(writeFile(QStringLiteral("plik"), "x"));
        if (!registry.isEmpty())
            QVERIFY(writeFile(QStringLiteral("Set.usr"), registry));

        QVERIFY(!join(nick, folder.replace(QStringLiteral("%d"), m_dirName)));
        QCOMPARE(joinStatus()->simpleText(), status);
        const QColor red(255, 0, 0);
        QCOMPARE(labelColour(folderLabel()) == red, !folderAccepted);
        QCOMPARE(labelColour(nickLabel()) == red, folderAccepted);
        QCOMPARE(room().serverDir(), folderAccepted ? m_dirName : QString());
        QVERIFY(room().nick().isEmpty());
        QVERIFY(!settings().loggedIn());
        expectUnjoinedWindow();
        QCOMPARE(fileBytes(QStringLiteral("Set.usr")), registry);
        QVERIFY(!QFile::exists(chatFile(QStringLiteral("Cache.ch"))));
        QVERIFY(m_errors.isEmpty());
    }

    // czatowik --join FOLDER NICK: the join as if typed, and each refusal where a typed one shows.
    void joinFromTheCommandLine_data()
    {
        QTest::addColumn<QString>("folder"); // "%d" stands for the chat folder
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("status"); // empty: joined
        QTest::addColumn<bool>("folderAccepted");
        QTest::newRow("joins") << "%d"
                               << "Ala" << QString() << true;
        QTest::newRow("no such folder") << "%d/nic"
                                        << "Ala" << directoryRefused << false;
        // The same folder, but cut to the field's 17 characters it would be another.
        QTest::newRow("folder longer than its field") << "%d/./././././././."
                                                      << "Ala" << directoryRefused << false;
        QTest::newRow("taken nick") << "%d"
                                    << "Ola" << nickTaken << true;
        QTest::newRow("nick longer than its field") << "%d"
                                                    << "Aleksandra1234" << nickTaken << true;
    }
    void joinFromTheCommandLine()
    {
        QFETCH(QString, folder);
        QFETCH(QString, nick);
        QFETCH(QString, status);
        QFETCH(bool, folderAccepted);
        QVERIFY(writeFile(QStringLiteral("Set.usr"), "[Users]\r\n3=Ola\r\n"));
        settings().joinWith(folder.replace(QStringLiteral("%d"), m_dirName), nick);
        QVERIFY(joinAnswered());
        QCOMPARE(settings().loggedIn(), status.isEmpty());
        QCOMPARE(room().nick(), status.isEmpty() ? nick : QString());
        if (status.isEmpty())
            return;
        QCOMPARE(joinStatus()->simpleText(), status);
        const QColor red(255, 0, 0);
        QCOMPARE(labelColour(folderLabel()) == red, !folderAccepted);
        QCOMPARE(labelColour(nickLabel()) == red, folderAccepted);
        QCOMPARE(fileBytes(QStringLiteral("Set.usr")), QByteArray("[Users]\r\n3=Ola\r\n"));
        expectUnjoinedWindow();
    }

    // Another copy takes the nick after the check, during the pause: the join is refused and the
    // main window looks as before.
    void nickTakenMeanwhileIsRefused()
    {
        const QString registry = chatFile(QStringLiteral("Set.usr"));
        QVERIFY(QTest::qWaitForWindowExposed(&settings())); // painted only once on screen
        OnPaint otherCopy(joinStatus(), [&] {
            if (joinStatus()->simpleText() == QStringLiteral("Łączę..."))
                store::IniFile(registry).WriteString(QStringLiteral("Users"), QStringLiteral("0"),
                                                     QStringLiteral("Ala"));
        });
        QVERIFY(!join(QStringLiteral("Ala")));
        QCOMPARE(fileBytes(QStringLiteral("Set.usr")), QByteArray("[Users]\r\n0=Ala\r\n")); // the other copy's only
        QCOMPARE(joinStatus()->simpleText(), nickTaken);
        QCOMPARE(labelColour(nickLabel()), QColor(255, 0, 0));
        QVERIFY(!settings().loggedIn());
        QVERIFY(room().nick().isEmpty());
        expectUnjoinedWindow();
        QVERIFY(m_errors.isEmpty());
    }

    // A registry that cannot be written: reported, the window marked, the settings window stays;
    // once the cause is gone, OK completes the join without marking the window twice.
    void failedRegistrationCanBeCompleted()
    {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Set.usr")));
        QVERIFY(!join(QStringLiteral("Ala")));
        QCOMPARE(m_errors,
                 QStringList{QStringLiteral("Unable to write to %1.").arg(chatFileAsTyped(QStringLiteral("Set.usr")))});
        QVERIFY(settings().loggedIn());
        QCOMPARE(mainWindow().windowTitle(), QStringLiteral("Czatowik  -  Ala"));
        QCOMPARE(statusBar()->panelCount(), 3);
        QVERIFY(settings().isVisible());
        QVERIFY(!usersPollTimer()->isActive() && !logPollTimer()->isActive());

        QVERIFY(QDir(m_dir->path()).rmdir(QStringLiteral("Set.usr")));
        joinButton()->click();
        QVERIFY(joinAnswered());
        QVERIFY(settings().isHidden());
        QCOMPARE(mainWindow().windowTitle(), QStringLiteral("Czatowik  -  Ala"));
        QCOMPARE(statusBar()->panelCount(), 3);
        QVERIFY(usersPollTimer()->isActive() && logPollTimer()->isActive());
        QCOMPARE(withPlainNotes(fileBytes(QStringLiteral("Set.usr"))),
                 QByteArray("[Live]\r\n0=Ala\r\n[Users]\r\n0=Ala\r\n"));
        QCOMPARE(m_errors.size(), 1);
    }

    void sendWritesOneLineAndEmptiesTheField_data()
    {
        QTest::addColumn<int>("key"); // 0: a click on the button
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers();
        QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier);
        QTest::newRow("Ctrl+Alt+Enter") << int(Qt::Key_Return) << (Qt::ControlModifier | Qt::AltModifier);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
        QTest::newRow("button") << 0 << Qt::KeyboardModifiers();
    }
    void sendWritesOneLineAndEmptiesTheField()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QVERIFY(join(QStringLiteral("Ala")));
        messageField()->setText(QStringLiteral("  Cześć, co słychać?  "));
        if (key)
            QTest::keyClick(messageField(), Qt::Key(key), modifiers);
        else
            QTest::mouseClick(sendButton(), Qt::LeftButton);
        QVERIFY(sendEnded());
        QCOMPARE(fileBytes(QStringLiteral("Cache.ch")),
                 store::ChatLog::banner() + store::cp1250::encode(u"Ala:   Cześć, co słychać?  \r\n"));
        QVERIFY(messageField()->text().isEmpty());
        QCOMPARE(mainWindow().focusWidget(), messageField());
        QVERIFY(sendProgress()->isHidden());
        QCOMPARE(sendProgress()->value(), 0);
        QVERIFY(m_errors.isEmpty());
    }

    void otherKeysDoNotSend()
    {
        QVERIFY(join(QStringLiteral("Ala")));
        QTest::keyClicks(messageField(), QStringLiteral("abc"));
        QTest::keyClick(messageField(), Qt::Key_Tab);
        QVERIFY(!mainWindow().composer().sending()); // a send starts with the key
        QCOMPARE(fileBytes(QStringLiteral("Cache.ch")), store::ChatLog::banner());
        QCOMPARE(messageField()->text(), QStringLiteral("abc"));
    }

    // A second Enter during a send is remembered: it sends what was typed since, and with
    // nothing typed it is a repeat that must not send the text twice.
    void enterDuringASend_data()
    {
        QTest::addColumn<QString>("typedMeanwhile");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("nothing typed") << QString() << QByteArray("Ala: raz\r\n");
        QTest::newRow("more typed") << QStringLiteral("dwa") << QByteArray("Ala: raz\r\nAla: dwa\r\n");
    }
    void enterDuringASend()
    {
        QFETCH(QString, typedMeanwhile);
        QFETCH(QByteArray, written);
        QVERIFY(join(QStringLiteral("Ala")));
        messageField()->setText(QStringLiteral("raz"));
        KeyWitness witness(messageField(), mainWindow());
        // Keys typed right after the first Enter wait in the queue and arrive while it is sent.
        for (const QChar c : typedMeanwhile)
            QCoreApplication::postEvent(messageField(), new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, QString(c)));
        QCoreApplication::postEvent(messageField(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
        QTest::keyClick(messageField(), Qt::Key_Return);
        QVERIFY(sendEnded());
        QTRY_COMPARE(witness.duringSend.size(), typedMeanwhile.size() + 2);
        QVERIFY(!witness.duringSend.first());
        QVERIFY(!witness.duringSend.mid(1).contains(false));
        QVERIFY(sendEnded()); // the remembered press, if it sent
        QCOMPARE(fileBytes(QStringLiteral("Cache.ch")), store::ChatLog::banner() + written);
        QVERIFY(messageField()->text().isEmpty());
        QVERIFY(m_errors.isEmpty());
    }

    void textTypedDuringTheSendSurvives()
    {
        QVERIFY(join(QStringLiteral("Ala")));
        messageField()->setText(QStringLiteral("raz"));
        KeyWitness witness(messageField(), mainWindow());
        // Keys typed right after Enter wait in the queue and arrive while the send runs.
        for (const QChar c : QStringLiteral("dwa"))
            QCoreApplication::postEvent(messageField(), new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, QString(c)));
        QTest::keyClick(messageField(), Qt::Key_Return);
        QVERIFY(sendEnded());
        QCOMPARE(witness.duringSend, (QList<bool>{false, true, true, true}));
        QCOMPARE(fileBytes(QStringLiteral("Cache.ch")), store::ChatLog::banner() + QByteArray("Ala: raz\r\n"));
        QCOMPARE(messageField()->text(), QStringLiteral("dwa"));
        QCOMPARE(mainWindow().focusWidget(), messageField());
    }

    void failedSendKeepsTheText()
    {
        QVERIFY(join(QStringLiteral("Ala")));
        QVERIFY(QFile::remove(chatFile(QStringLiteral("Cache.ch"))));
        // The polls report the missing log once, and no more while it stays missing: what is
        // reported after that is the send's.
        poll();
        QCOMPARE(m_errors, QStringList{QStringLiteral("File not found.")});
        m_errors.clear();
        messageField()->setText(QStringLiteral("halo"));
        QTest::keyClick(messageField(), Qt::Key_Return);
        QVERIFY(sendEnded());
        QCOMPARE(m_errors, QStringList{QStringLiteral("File not found.")});
        QCOMPARE(messageField()->text(), QStringLiteral("halo"));
        QVERIFY(!QFile::exists(chatFile(QStringLiteral("Cache.ch")))); // a send never creates the log
    }

    void pollAppendsExactlyTheNewLines()
    {
        QVERIFY(join(QStringLiteral("Ala")));
        QSignalSpy appended(&mainWindow(), &MainWindow::linesShown);
        const QString banner = store::ChatLog::bannerLines().join(QLatin1Char('\n'));
        poll();
        QCOMPARE(conversationView()->toPlainText(), banner); // the log's own banner adds nothing
        QCOMPARE(appended.count(), 0);

        const QString longLine = QStringLiteral("Bob: ") + QString(6000, QLatin1Char('x'));
        const QStringList lines{QStringLiteral("Bob: żółw"), QString(), QStringLiteral("Bob: żółw"), longLine};
        QVERIFY(appendToLog(lines));
        poll();
        poll();
        QCOMPARE(conversationView()->toPlainText(), banner + QLatin1Char('\n') + lines.join(QLatin1Char('\n')));
        QCOMPARE(conversationView()->lineStore().lineCount(), qsizetype(8));
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(conversationView()->lineStore().line(4 + i), lines.at(i));
        QCOMPARE(appended.count(), 1);
        QCOMPARE(chat::rawTexts(appended.at(0).at(0).value<chat::ChatLines>()), lines);

        QVERIFY(appendToLog({QStringLiteral("Ala: ok")}));
        poll();
        QCOMPARE(conversationView()->lineStore().line(8), QStringLiteral("Ala: ok"));
        QCOMPARE(conversationView()->lineCount(), qsizetype(9));
        QVERIFY(m_errors.isEmpty());
    }

    void viewFollowsTheEndUnlessScrolledBack()
    {
        QVERIFY(join(QStringLiteral("Ala")));
        QStringList lines;
        for (int i = 0; i < 200; ++i)
            lines << QStringLiteral("Bob: linia %1").arg(i);
        lines << QStringLiteral("Bob: ") + QStringLiteral("długie słowa ").repeated(60); // many rows
        QVERIFY(appendToLog(lines));
        poll();
        QScrollBar *scroll = conversationView()->verticalScrollBar();
        QVERIFY(scroll->maximum() > 0);
        QCOMPARE(scroll->value(), scroll->maximum());
        QVERIFY(endOfViewVisible());

        scroll->setValue(10);
        QVERIFY(appendToLog({QStringLiteral("Bob: jeszcze")}));
        poll();
        QCOMPARE(conversationView()->lineStore().line(205), QStringLiteral("Bob: jeszcze"));
        QCOMPARE(scroll->value(), 10);
    }

    void persistentPollFailureIsReportedOnce()
    {
        QVERIFY(join(QStringLiteral("Ala")));
        const QString log = chatFile(QStringLiteral("Cache.ch"));
        QVERIFY(QFile::remove(log));
        for (int i = 0; i < 3; ++i)
            poll();
        QCOMPARE(m_errors, QStringList{QStringLiteral("File not found.")});

        store::ChatLog(log).createIfMissing();
        poll();
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(QFile::remove(log));
        poll();
        poll();
        QCOMPARE(m_errors.size(), 2);
    }

    void userListKeepsItsSelection()
    {
        QVERIFY(join(QStringLiteral("Ala")));
        store::IniFile registry(chatFile(QStringLiteral("Set.usr")));
        registry.WriteString(QStringLiteral("Users"), QStringLiteral("5"), QStringLiteral("Bob"));
        listUsers();
        QCOMPARE(items(), (QStringList{QStringLiteral("Ala"), QStringLiteral("Bob")}));
        usersList()->setCurrentRow(1);
        QListWidgetItem *selected = usersList()->currentItem();

        listUsers();
        QCOMPARE(usersList()->currentItem(), selected);
        QVERIFY(selected->isSelected());

        registry.WriteString(QStringLiteral("Users"), QStringLiteral("2"), QStringLiteral("Cezary"));
        registry.DeleteKey(QStringLiteral("Users"), QStringLiteral("5"));
        listUsers();
        QCOMPARE(items(), (QStringList{QStringLiteral("Ala"), QStringLiteral("Cezary")}));
    }

    void leaving_data()
    {
        QTest::addColumn<QByteArray>("others"); // registry lines of other copies
        QTest::addColumn<bool>("viaSignal");
        QTest::addColumn<bool>("filesRemain");
        QTest::newRow("last user closes") << QByteArray() << false << false;
        QTest::newRow("last user gets SIGTERM") << QByteArray() << true << false;
        QTest::newRow("another user present") << QByteArray("1=Bob\r\n") << false << true;
    }
    void leaving()
    {
        QFETCH(QByteArray, others);
        QFETCH(bool, viaSignal);
        QFETCH(bool, filesRemain);
        QVERIFY(join(QStringLiteral("Ala")));
        if (!others.isEmpty())
            store::IniFile(chatFile(QStringLiteral("Set.usr")))
                .WriteString(QStringLiteral("Users"), QString::fromLatin1(others.split('=').first()),
                             QString::fromLatin1(others.split('=').last().trimmed()));
        if (viaSignal) {
            m_windows->leaveOnTermination();
            std::raise(SIGTERM);
            QTRY_VERIFY(!mainWindow().isVisible());
        } else {
            QVERIFY(mainWindow().close());
        }
        QCOMPARE(QFile::exists(chatFile(QStringLiteral("Cache.ch"))), filesRemain);
        if (filesRemain)
            QCOMPARE(fileBytes(QStringLiteral("Set.usr")), QByteArray("[Live]\r\n[Users]\r\n") + others);
        else
            QVERIFY(!QFile::exists(chatFile(QStringLiteral("Set.usr"))));
        QVERIFY(!logPollTimer()->isActive());
        QVERIFY(m_errors.isEmpty());
    }

    // Another program holds the registry locked and never lets go: the user-list read waits on the
    // chat object's thread while the window goes on painting and taking keys, and a close ends
    // within a few seconds. The leave still runs once the registry answers.
    void windowAnswersWhileAPollIsBlocked()
    {
        QVERIFY(join(QStringLiteral("Ala")));
        QTRY_VERIFY(!room().busy());
        {
            const QString registry = chatFile(QStringLiteral("Set.usr"));
            const LockHolder held(registry, F_WRLCK, store::ProfileLockEnd);
            QVERIFY(held.holds());
            room().pollUsers();
            QTRY_VERIFY(lockWaiterOn(inodeOf(registry)));
            QVERIFY(room().busy());

            PaintCount painted(messageField());
            QTest::keyClicks(messageField(), QStringLiteral("abc"));
            QCOMPARE(messageField()->text(), QStringLiteral("abc"));
            QTRY_VERIFY(painted.count > 0);
            QVERIFY(appendToLog({QStringLiteral("Bob: hej")})); // the log is not stalled: its polls go on
            QTRY_COMPARE(conversationView()->lineStore().line(4), QStringLiteral("Bob: hej"));

            QElapsedTimer closing;
            closing.start();
            QVERIFY(mainWindow().close());
            QVERIFY2(closing.elapsed() < chat::ChatRoom::LeaveDeadlineMs + LoadMarginMs,
                     qPrintable(QString::number(closing.elapsed())));
            QVERIFY(QFile::exists(chatFile(QStringLiteral("Set.usr"))));
        }
        QTRY_VERIFY(!QFile::exists(chatFile(QStringLiteral("Set.usr"))));
        QVERIFY(m_errors.isEmpty());
    }

    // A poll that meets a writer's lock looks again by itself: the writer's line shows once the
    // lock goes, with the one-second timer stopped.
    void pollThatMetAWritersLockLooksAgainByItself()
    {
        QVERIFY(join(QStringLiteral("Ala")));
        QTRY_VERIFY(!room().busy());
        logPollTimer()->stop();
        const QString log = chatFile(QStringLiteral("Cache.ch"));
        {
            const LockHolder writer(log, F_WRLCK);
            QVERIFY(writer.holds());
            QFile file(log);
            QVERIFY(file.open(QIODevice::Append));
            QVERIFY(file.write(store::cp1250::encode(QStringLiteral("Bob: hej")) + "\r\n") > 0);
            file.close();
            room().pollLog();
            QTest::qWait(300); // several retries meet the lock
            QCOMPARE(conversationView()->lineStore().lineCount(), qsizetype(4));
        }
        QTRY_COMPARE(conversationView()->lineStore().line(4), QStringLiteral("Bob: hej"));
        QVERIFY(!logPollTimer()->isActive());
        QVERIFY(m_errors.isEmpty());
    }

    // Another program holds the registry, then the log: the join and then the send wait for them
    // on the chat object's threads, while both windows paint and take keys. Each completes once
    // its file is let go.
    void joinAndSendWaitWhileTheWindowsAnswer()
    {
        const QString registry = chatFile(QStringLiteral("Set.usr"));
        QVERIFY(writeFile(QStringLiteral("Set.usr"), QByteArray("[Users]\r\n")));
        {
            const LockHolder held(registry, F_WRLCK, store::ProfileLockEnd);
            QVERIFY(held.holds());
            folderField()->setText(m_dirName);
            nickField()->setText(QStringLiteral("Ala"));
            joinButton()->click();
            QTRY_VERIFY(lockWaiterOn(inodeOf(registry)));
            QVERIFY(settings().joining());
            expectWindowAnswers();
            QTest::keyClicks(nickField(), QStringLiteral("x")); // the settings window too
            QCOMPARE(nickField()->text(), QStringLiteral("Alax"));
        }
        QVERIFY(joinAnswered());
        QVERIFY(settings().isHidden());
        QCOMPARE(room().nick(), QStringLiteral("Ala"));
        QVERIFY(room().polling());
        QTRY_VERIFY(!room().busy());

        const QString log = chatFile(QStringLiteral("Cache.ch"));
        {
            const LockHolder writer(log, F_WRLCK);
            QVERIFY(writer.holds());
            messageField()->setText(QStringLiteral("raz"));
            QTest::keyClick(messageField(), Qt::Key_Return);
            QVERIFY(mainWindow().composer().sending());
            expectWindowAnswers(QStringLiteral("raz"));
            QVERIFY(sendProgress()->isHidden()); // the animation follows the write
            QCOMPARE(fileBytes(QStringLiteral("Cache.ch")), store::ChatLog::banner());
        }
        QVERIFY(sendEnded());
        QCOMPARE(fileBytes(QStringLiteral("Cache.ch")), store::ChatLog::banner() + QByteArray("Ala: raz\r\n"));
        QCOMPARE(messageField()->text(), QStringLiteral("abc"));
        QVERIFY(m_errors.isEmpty());
    }

    // A join waiting for a registry that another program never lets go says what it waits for,
    // ends with the close, and registers nobody once the registry answers.
    void closeDuringAPendingJoin()
    {
        const QString registry = chatFile(QStringLiteral("Set.usr"));
        QVERIFY(writeFile(QStringLiteral("Set.usr"), QByteArray("[Users]\r\n")));
        {
            const LockHolder held(registry, F_WRLCK, store::ProfileLockEnd);
            QVERIFY(held.holds());
            folderField()->setText(m_dirName);
            nickField()->setText(QStringLiteral("Ala"));
            joinButton()->click();
            QTRY_VERIFY(lockWaiterOn(inodeOf(registry)));
            QTRY_COMPARE_WITH_TIMEOUT(joinStatus()->simpleText(),
                                      store::lockWaitText(chatFileAsTyped(QStringLiteral("Set.usr"))), 10000);
            QElapsedTimer closing;
            closing.start();
            QVERIFY(mainWindow().close());
            QVERIFY2(closing.elapsed() < 10000, qPrintable(QString::number(closing.elapsed())));
            QTRY_VERIFY(!lockWaiterOn(inodeOf(registry))); // the wait ended with the close
        }
        QTRY_VERIFY_WITH_TIMEOUT(!room().joining(), store::LockWait::DefaultLimit.count()); // the abandoned join ended
        QCOMPARE(fileBytes(QStringLiteral("Set.usr")), QByteArray("[Users]\r\n"));
        QVERIFY(m_errors.isEmpty());
    }

    // A copy whose nick was refused is not in the chat: its close must not take the files of the
    // one user who is.
    void refusedCopyLeavesTheFilesAlone()
    {
        const QByteArray registry("[Users]\r\n0=Bob\r\n");
        QVERIFY(writeFile(QStringLiteral("Set.usr"), registry));
        QVERIFY(store::ChatLog(chatFile(QStringLiteral("Cache.ch"))).createIfMissing());
        QVERIFY(!join(QStringLiteral("Bob")));
        QVERIFY(mainWindow().close());
        QCOMPARE(fileBytes(QStringLiteral("Set.usr")), registry);
        QVERIFY(QFile::exists(chatFile(QStringLiteral("Cache.ch"))));
    }

private:
    TempDataHome m_dataHome; // the history of the joins made here
    // The handlers hand the file work to the chat object's thread; these wait for its answers.
    void poll()
    {
        room().pollLog();
        QTRY_VERIFY(!room().busy());
    }
    void listUsers()
    {
        room().pollUsers();
        QTRY_VERIFY(!room().busy());
    }

    bool join(const QString &nick, const QString &folder = {})
    {
        return joinThroughWindow(settings(), folder.isNull() ? m_dirName : folder, nick);
    }

    // The join runs on the chat object's thread; its answer comes back to the window.
    bool joinAnswered() const { return ::joinAnswered(settings()); }

    // A send runs on the chat object's thread and animates after; this waits for its end.
    bool sendEnded() const
    {
        return QTest::qWaitFor([&] { return !mainWindow().composer().sending(); }, 30000);
    }

    // The main window paints and takes keys: typed text lands after `before` in the entry field.
    void expectWindowAnswers(const QString &before = QString())
    {
        PaintCount painted(messageField());
        QTest::keyClicks(messageField(), QStringLiteral("abc"));
        QCOMPARE(messageField()->text(), before + QStringLiteral("abc"));
        QTRY_VERIFY(painted.count > 0);
    }

    void expectUnjoinedWindow()
    {
        QCOMPARE(mainWindow().windowTitle(), QStringLiteral("Czatowik"));
        QCOMPARE(statusBar()->panelCount(), 0);
        QVERIFY(!usersPollTimer()->isActive() && !logPollTimer()->isActive());
        QVERIFY(settings().isVisible());
    }

    QString chatFile(const QString &name) const { return m_dir->filePath(name); }
    QString chatFileAsTyped(const QString &name) const { return m_dirName + QLatin1Char('/') + name; }

    QByteArray fileBytes(const QString &name) const { return ::fileBytes(chatFile(name)); }
    bool writeFile(const QString &name, const QByteArray &bytes) const { return writeFileBytes(chatFile(name), bytes); }

    // Another copy's lines; false, saying why, where the log refused them.
    [[nodiscard]] bool appendToLog(const QStringList &lines) const
    {
        QByteArray bytes;
        for (const QString &line : lines)
            bytes += store::cp1250::encode(line) + "\r\n";
        return appendAsAnotherCopy(chatFile(QStringLiteral("Cache.ch")), bytes);
    }

    QStringList items() const
    {
        QStringList texts;
        for (int i = 0; i < usersList()->count(); ++i)
            texts << usersList()->item(i)->text();
        return texts;
    }

    bool endOfViewVisible() const
    {
        const ConversationView *view = conversationView();
        return view->isLineFullyVisible(view->lineCount() - 1);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_dirName;
    std::unique_ptr<Startup> m_windows;
    QStringList m_errors;
};

QTEST_MAIN(MainFormChatTest)
#include "tst_mainform_chat.moc"
