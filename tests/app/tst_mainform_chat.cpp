#include "app/Startup.h"
#include "app/kodMainForm.h"
#include "forms/kodSet.h"
#include "store/ChatLog.h"
#include "store/Cp1250.h"
#include "store/IniFile.h"
#include "tests/support/Locks.h"
#include "tests/support/TempDataHome.h"
#include "widgets/ConversationView.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/ShadowLog.h"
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

// Records, for every key pressed in a field, whether a send's animation was running then.
class KeyWitness : public QObject {
public:
    KeyWitness(QWidget *field, const QWidget *animation) : m_animation(animation) { field->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            duringAnimation << m_animation->isVisible();
        return false;
    }
    QList<bool> duringAnimation;

private:
    const QWidget *m_animation;
};

} // namespace

// The chat handlers of the main and settings windows on a real chat folder.
class MainFormChatTest : public QObject {
    Q_OBJECT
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
        QCOMPARE(MainForm->windowTitle(), QStringLiteral("Czatowik  -  Ala"));
        StatusBar *info = MainForm->Info;
        QCOMPARE(info->panelCount(), 3);
        QCOMPARE(info->panelText(0), QStringLiteral("Ala"));
        QCOMPARE(info->panelText(1), m_dirName);
        QCOMPARE(info->panelText(2), QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
        QCOMPARE(info->panelRect(0).width(), 100);
        QCOMPARE(info->panelRect(1).width(), 80);
        QCOMPARE(info->panelRect(2).right(), info->width() - 1); // the last one reaches the end
        QVERIFY(MainForm->Usr->isActive());
        QVERIFY(MainForm->News->isActive());
        QCOMPARE(MainForm->focusWidget(), MainForm->Tekst);
        QVERIFY(fmSet->isHidden());
        QCOMPARE(fmSet->Nick(), QStringLiteral("Ala"));
        QCOMPARE(fmSet->ServerDir(), m_dirName);
        QCOMPARE(labelColour(fmSet->Label1), QColor(0, 0, 0));
        QCOMPARE(labelColour(fmSet->Label2), QColor(0, 0, 0));
        QVERIFY(fmSet->StatusBar1->simpleText().isEmpty());

        QCOMPARE(fileBytes(QStringLiteral("Cache.ch")), store::ChatLog::banner());
        // The slot with the note that proves its copy alive.
        QCOMPARE(fileBytes(QStringLiteral("Set.usr")), QByteArray("[Live]\r\n0=Ala\r\n[Users]\r\n0=Ala\r\n"));
        QVERIFY(m_errors.isEmpty());
    }

    // The caption and panel show the nick as every other copy reads it from the registry.
    void nickOutsideTheCodePageShowsAsStored()
    {
        QVERIFY(join(QStringLiteral("Ala\u263A")));
        QCOMPARE(fileBytes(QStringLiteral("Set.usr")), QByteArray("[Live]\r\n0=Ala?\r\n[Users]\r\n0=Ala?\r\n"));
        QCOMPARE(MainForm->windowTitle(), QStringLiteral("Czatowik  -  Ala?"));
        QCOMPARE(MainForm->Info->panelText(0), QStringLiteral("Ala?"));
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
        QCOMPARE(fmSet->StatusBar1->simpleText(), status);
        const QColor red(255, 0, 0);
        QCOMPARE(labelColour(fmSet->Label1) == red, !folderAccepted);
        QCOMPARE(labelColour(fmSet->Label2) == red, folderAccepted);
        QCOMPARE(fmSet->ServerDir(), folderAccepted ? m_dirName : QString());
        QVERIFY(fmSet->Nick().isEmpty());
        QVERIFY(!fmSet->LoggedIn());
        expectUnjoinedWindow();
        QCOMPARE(fileBytes(QStringLiteral("Set.usr")), registry);
        QVERIFY(!QFile::exists(chatFile(QStringLiteral("Cache.ch"))));
        QVERIFY(m_errors.isEmpty());
    }

    // Another copy takes the nick after the check, during the pause: the join is refused and the
    // main window looks as before.
    void nickTakenMeanwhileIsRefused()
    {
        const QString registry = chatFile(QStringLiteral("Set.usr"));
        QVERIFY(QTest::qWaitForWindowExposed(fmSet)); // painted only once on screen
        OnPaint otherCopy(fmSet, [&] {
            if (fmSet->StatusBar1->simpleText() == QStringLiteral("Łączę..."))
                store::IniFile(registry).WriteString(QStringLiteral("Users"), QStringLiteral("0"),
                                                     QStringLiteral("Ala"));
        });
        QVERIFY(!join(QStringLiteral("Ala")));
        QCOMPARE(fileBytes(QStringLiteral("Set.usr")), QByteArray("[Users]\r\n0=Ala\r\n")); // the other copy's only
        QCOMPARE(fmSet->StatusBar1->simpleText(), nickTaken);
        QCOMPARE(labelColour(fmSet->Label2), QColor(255, 0, 0));
        QVERIFY(!fmSet->LoggedIn());
        QVERIFY(fmSet->Nick().isEmpty());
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
        QVERIFY(fmSet->LoggedIn());
        QCOMPARE(MainForm->windowTitle(), QStringLiteral("Czatowik  -  Ala"));
        QCOMPARE(MainForm->Info->panelCount(), 3);
        QVERIFY(fmSet->isVisible());
        QVERIFY(!MainForm->Usr->isActive() && !MainForm->News->isActive());

        QVERIFY(QDir(m_dir->path()).rmdir(QStringLiteral("Set.usr")));
        fmSet->Button2Click();
        QVERIFY(fmSet->isHidden());
        QCOMPARE(MainForm->windowTitle(), QStringLiteral("Czatowik  -  Ala"));
        QCOMPARE(MainForm->Info->panelCount(), 3);
        QVERIFY(MainForm->Usr->isActive() && MainForm->News->isActive());
        QCOMPARE(fileBytes(QStringLiteral("Set.usr")), QByteArray("[Live]\r\n0=Ala\r\n[Users]\r\n0=Ala\r\n"));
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
        MainForm->Tekst->setText(QStringLiteral("  Cześć, co słychać?  "));
        if (key)
            QTest::keyClick(MainForm->Tekst, Qt::Key(key), modifiers);
        else
            QTest::mouseClick(MainForm->Button1, Qt::LeftButton);
        QCOMPARE(fileBytes(QStringLiteral("Cache.ch")),
                 store::ChatLog::banner() + store::cp1250::encode(u"Ala:   Cześć, co słychać?  \r\n"));
        QVERIFY(MainForm->Tekst->text().isEmpty());
        QCOMPARE(MainForm->focusWidget(), MainForm->Tekst);
        QVERIFY(MainForm->Bajer1->isHidden());
        QCOMPARE(MainForm->Bajer1->value(), 0);
        QVERIFY(m_errors.isEmpty());
    }

    void otherKeysDoNotSend()
    {
        QVERIFY(join(QStringLiteral("Ala")));
        QTest::keyClicks(MainForm->Tekst, QStringLiteral("abc"));
        QTest::keyClick(MainForm->Tekst, Qt::Key_Tab);
        QCOMPARE(fileBytes(QStringLiteral("Cache.ch")), store::ChatLog::banner());
        QCOMPARE(MainForm->Tekst->text(), QStringLiteral("abc"));
    }

    void enterDuringTheAnimationIsIgnored()
    {
        QVERIFY(join(QStringLiteral("Ala")));
        MainForm->Tekst->setText(QStringLiteral("raz"));
        KeyWitness witness(MainForm->Tekst, MainForm->Bajer1);
        // The second Enter waits in the queue and arrives while the first send animates.
        QCoreApplication::postEvent(MainForm->Tekst, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
        QTest::keyClick(MainForm->Tekst, Qt::Key_Return);
        QCOMPARE(witness.duringAnimation, (QList<bool>{false, true}));
        QCOMPARE(fileBytes(QStringLiteral("Cache.ch")), store::ChatLog::banner() + QByteArray("Ala: raz\r\n"));
        QVERIFY(MainForm->Tekst->text().isEmpty());
    }

    void textTypedDuringTheSendSurvives()
    {
        QVERIFY(join(QStringLiteral("Ala")));
        MainForm->Tekst->setText(QStringLiteral("raz"));
        KeyWitness witness(MainForm->Tekst, MainForm->Bajer1);
        // Keys typed right after Enter wait in the queue and arrive while the send animates.
        for (const QChar c : QStringLiteral("dwa"))
            QCoreApplication::postEvent(MainForm->Tekst,
                                        new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, QString(c)));
        QTest::keyClick(MainForm->Tekst, Qt::Key_Return);
        QCOMPARE(witness.duringAnimation, (QList<bool>{false, true, true, true}));
        QCOMPARE(fileBytes(QStringLiteral("Cache.ch")), store::ChatLog::banner() + QByteArray("Ala: raz\r\n"));
        QCOMPARE(MainForm->Tekst->text(), QStringLiteral("dwa"));
        QCOMPARE(MainForm->focusWidget(), MainForm->Tekst);
    }

    void failedSendKeepsTheText()
    {
        QVERIFY(join(QStringLiteral("Ala")));
        QVERIFY(QFile::remove(chatFile(QStringLiteral("Cache.ch"))));
        MainForm->Tekst->setText(QStringLiteral("halo"));
        QTest::keyClick(MainForm->Tekst, Qt::Key_Return);
        QCOMPARE(m_errors, QStringList{QStringLiteral("File not found.")});
        QCOMPARE(MainForm->Tekst->text(), QStringLiteral("halo"));
        QVERIFY(!QFile::exists(chatFile(QStringLiteral("Cache.ch")))); // a send never creates the log
    }

    void pollAppendsExactlyTheNewLines()
    {
        QVERIFY(join(QStringLiteral("Ala")));
        QSignalSpy appended(MainForm, &TMainForm::linesAppended);
        const QString banner = store::ChatLog::bannerLines().join(QLatin1Char('\n'));
        poll();
        QCOMPARE(MainForm->Dialog->toPlainText(), banner); // the log's own banner adds nothing
        QCOMPARE(appended.count(), 0);

        const QString longLine = QStringLiteral("Bob: ") + QString(6000, QLatin1Char('x'));
        const QStringList lines{QStringLiteral("Bob: żółw"), QString(), QStringLiteral("Bob: żółw"), longLine};
        appendToLog(lines);
        poll();
        poll();
        QCOMPARE(MainForm->Dialog->toPlainText(), banner + QLatin1Char('\n') + lines.join(QLatin1Char('\n')));
        QCOMPARE(MainForm->dialog2->lineCount(), qsizetype(8));
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(MainForm->dialog2->line(4 + i), lines.at(i));
        QCOMPARE(appended.count(), 1);
        QCOMPARE(appended.at(0).at(0).toStringList(), lines);

        appendToLog({QStringLiteral("Ala: ok")});
        poll();
        QCOMPARE(MainForm->dialog2->line(8), QStringLiteral("Ala: ok"));
        QCOMPARE(MainForm->Dialog->lineCount(), qsizetype(9));
        QVERIFY(m_errors.isEmpty());
    }

    void viewFollowsTheEndUnlessScrolledBack()
    {
        QVERIFY(join(QStringLiteral("Ala")));
        QStringList lines;
        for (int i = 0; i < 200; ++i)
            lines << QStringLiteral("Bob: linia %1").arg(i);
        lines << QStringLiteral("Bob: ") + QStringLiteral("długie słowa ").repeated(60); // many rows
        appendToLog(lines);
        poll();
        QScrollBar *scroll = MainForm->Dialog->verticalScrollBar();
        QVERIFY(scroll->maximum() > 0);
        QCOMPARE(scroll->value(), scroll->maximum());
        QVERIFY(endOfViewVisible());

        scroll->setValue(10);
        appendToLog({QStringLiteral("Bob: jeszcze")});
        poll();
        QCOMPARE(MainForm->dialog2->line(205), QStringLiteral("Bob: jeszcze"));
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
        MainForm->Users->setCurrentRow(1);
        QListWidgetItem *selected = MainForm->Users->currentItem();

        listUsers();
        QCOMPARE(MainForm->Users->currentItem(), selected);
        QVERIFY(selected->isSelected());

        registry.WriteString(QStringLiteral("Users"), QStringLiteral("2"), QStringLiteral("Cezary"));
        registry.DeleteKey(QStringLiteral("Users"), QStringLiteral("0"));
        listUsers();
        QCOMPARE(items(), (QStringList{QStringLiteral("Cezary"), QStringLiteral("Bob")}));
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
            QVERIFY(writeFile(QStringLiteral("Set.usr"), QByteArray("[Users]\r\n0=Ala\r\n") + others));
        if (viaSignal) {
            m_windows->leaveOnTermination();
            std::raise(SIGTERM);
            QTRY_VERIFY(!MainForm->isVisible());
        } else {
            QVERIFY(MainForm->close());
        }
        QCOMPARE(QFile::exists(chatFile(QStringLiteral("Cache.ch"))), filesRemain);
        if (filesRemain)
            QCOMPARE(fileBytes(QStringLiteral("Set.usr")), QByteArray("[Users]\r\n") + others);
        else
            QVERIFY(!QFile::exists(chatFile(QStringLiteral("Set.usr"))));
        QVERIFY(!MainForm->News->isActive());
        QVERIFY(m_errors.isEmpty());
    }

    // Another program holds the registry locked and never lets go: the user-list read waits on the
    // chat object's thread while the window goes on painting and taking keys, and a close ends
    // within a few seconds. The leave still runs once the registry answers.
    void windowAnswersWhileAPollIsBlocked()
    {
        QVERIFY(join(QStringLiteral("Ala")));
        QTRY_VERIFY(!MainForm->chatRoom().busy());
        {
            const QString registry = chatFile(QStringLiteral("Set.usr"));
            const LockHolder held(registry, F_WRLCK, store::ProfileLockEnd);
            QVERIFY(held.holds());
            MainForm->UsrTimer();
            QTRY_VERIFY(lockWaiterOn(inodeOf(registry)));
            QVERIFY(MainForm->chatRoom().busy());

            PaintCount painted(MainForm->Tekst);
            QTest::keyClicks(MainForm->Tekst, QStringLiteral("abc"));
            QCOMPARE(MainForm->Tekst->text(), QStringLiteral("abc"));
            QTRY_VERIFY(painted.count > 0);
            appendToLog({QStringLiteral("Bob: hej")}); // the log is not stalled: its polls go on
            QTRY_COMPARE(MainForm->dialog2->line(4), QStringLiteral("Bob: hej"));

            QElapsedTimer closing;
            closing.start();
            QVERIFY(MainForm->close());
            QVERIFY2(closing.elapsed() < 5000, qPrintable(QString::number(closing.elapsed())));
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
        QTRY_VERIFY(!MainForm->chatRoom().busy());
        MainForm->News->stop();
        const QString log = chatFile(QStringLiteral("Cache.ch"));
        {
            const LockHolder writer(log, F_WRLCK);
            QVERIFY(writer.holds());
            QFile file(log);
            QVERIFY(file.open(QIODevice::Append));
            QVERIFY(file.write(store::cp1250::encode(QStringLiteral("Bob: hej")) + "\r\n") > 0);
            file.close();
            MainForm->NewsTimer();
            QTest::qWait(300); // several retries meet the lock
            QCOMPARE(MainForm->dialog2->lineCount(), qsizetype(4));
        }
        QTRY_COMPARE(MainForm->dialog2->line(4), QStringLiteral("Bob: hej"));
        QVERIFY(!MainForm->News->isActive());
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
        QVERIFY(MainForm->close());
        QCOMPARE(fileBytes(QStringLiteral("Set.usr")), registry);
        QVERIFY(QFile::exists(chatFile(QStringLiteral("Cache.ch"))));
    }

private:
    TempDataHome m_dataHome; // the history of the joins made here
    // The handlers hand the file work to the chat object's thread; these wait for its answers.
    void poll()
    {
        MainForm->NewsTimer();
        QTRY_VERIFY(!MainForm->chatRoom().busy());
    }
    void listUsers()
    {
        MainForm->UsrTimer();
        QTRY_VERIFY(!MainForm->chatRoom().busy());
    }

    bool join(const QString &nick, const QString &folder = {})
    {
        fmSet->Edit1->setText(folder.isNull() ? m_dirName : folder);
        fmSet->Edit2->setText(nick);
        fmSet->Button2Click();
        return fmSet->isHidden();
    }

    void expectUnjoinedWindow()
    {
        QCOMPARE(MainForm->windowTitle(), QStringLiteral("Czatowik"));
        QCOMPARE(MainForm->Info->panelCount(), 0);
        QVERIFY(!MainForm->Usr->isActive() && !MainForm->News->isActive());
        QVERIFY(fmSet->isVisible());
    }

    QString chatFile(const QString &name) const { return m_dir->filePath(name); }
    QString chatFileAsTyped(const QString &name) const { return m_dirName + QLatin1Char('/') + name; }

    QByteArray fileBytes(const QString &name) const
    {
        QFile file(chatFile(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool writeFile(const QString &name, const QByteArray &bytes) const
    {
        QFile file(chatFile(name));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

    void appendToLog(const QStringList &lines) const
    {
        QByteArray bytes;
        for (const QString &line : lines)
            bytes += store::cp1250::encode(line) + "\r\n";
        store::ChatLog(chatFile(QStringLiteral("Cache.ch"))).append(bytes);
    }

    QStringList items() const
    {
        QStringList texts;
        for (int i = 0; i < MainForm->Users->count(); ++i)
            texts << MainForm->Users->item(i)->text();
        return texts;
    }

    bool endOfViewVisible() const
    {
        const ConversationView *view = MainForm->Dialog;
        return view->isLineFullyVisible(view->lineCount() - 1);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_dirName;
    std::unique_ptr<Startup> m_windows;
    QStringList m_errors;
};

QTEST_MAIN(MainFormChatTest)
#include "tst_mainform_chat.moc"
