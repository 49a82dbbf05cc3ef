/*
 * Checks how a raw log line is taken apart, first on ChatLine alone with a table of lines and own
 * nicks, then through a ChatRoom reading a log that it and a second session wrote. The room has to
 * join and both sides send before it starts reading.
 */
#include "chat/ChatLine.h"
#include "chat/ChatRoom.h"
#include "tests/support/ChatFolder.h"

#include <QSignalSpy>
#include <QtTest>

using chat::ChatLine;
using namespace Qt::StringLiterals;

// A line of the log as the front ends get it: split once into writer and text, and marked when it
// is this copy's own.
class ChatLineTest : public QObject {
    Q_OBJECT
private slots:
    void parts_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("ownNick");
        QTest::addColumn<QString>("nick");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("own");
        QTest::newRow("another's line") << u"Ala: cześć"_s << u"Ja"_s << u"Ala"_s << u"cześć"_s << false;
        QTest::newRow("own line") << u"Ja: cześć"_s << u"Ja"_s << u"Ja"_s << u"cześć"_s << true;
        // Ja begins Jan, so comparing only the start of the line would take this for an own line;
        // the separator has to follow the nick directly.
        QTest::newRow("a nick that starts another's") << u"Jan: hej"_s << u"Ja"_s << u"Jan"_s << u"hej"_s << false;
        QTest::newRow("own nick later in the line")
            << u"Ala: Ja: hej"_s << u"Ja"_s << u"Ala"_s << u"Ja: hej"_s << false;
        // The own nick decides the split here: cutting at the first separator would give nick "a"
        // and text "b: c".
        QTest::newRow("own nick holding the separator") << u"a: b: c"_s << u"a: b"_s << u"a: b"_s << u"c"_s << true;
        QTest::newRow("before joining nothing is own") << u"Ja: hej"_s << QString() << u"Ja"_s << u"hej"_s << false;
        QTest::newRow("no writer") << u"> Witaj !"_s << u"Ja"_s << QString() << u"> Witaj !"_s << false;
        QTest::newRow("a separator first names nobody") << u": x"_s << u"Ja"_s << QString() << u": x"_s << false;
        // No space follows the colon, so there is nothing to split at: the nick stays empty and
        // the whole line is text.
        QTest::newRow("own nick alone is no line of its own") << u"Ja:"_s << u"Ja"_s << QString() << u"Ja:"_s << false;
    }
    void parts()
    {
        QFETCH(QString, raw);
        QFETCH(QString, ownNick);
        const ChatLine line(raw, ownNick);
        QCOMPARE(line.raw(), raw);
        QTEST(line.nick(), "nick");
        QTEST(line.text(), "text");
        QTEST(line.own(), "own");
    }

    // The room marks the lines of the nick it registered, which is the nick as the files hold it.
    void roomMarksItsOwnLines()
    {
        ChatFolder folder;
        QVERIFY(folder.reset());
        chat::ChatRoom room;
        QVERIFY(room.join(folder.chatDir(), u"Ja\u263A"_s) == chat::ChatRoom::Refusal::None);
        // U+263A has no place in code page 1250, so the registered nick differs from the typed
        // one; the log line below begins with "Ja?" and still counts as own.
        QCOMPARE(room.nick(), chat::nickAsShared(u"Ja\u263A"_s));
        chat::ChatSession other;
        QVERIFY(other.acceptDirectory(folder.chatDir()));
        QCOMPARE(other.registerNick(u"Ola"_s), chat::ChatSession::Registration::Registered);
        room.send(u"moje"_s);
        other.send(u"cudze"_s);

        // Both lines are sent before start(), so the first signal is expected to bring the two
        // together.
        QSignalSpy arrived(&room, &chat::ChatRoom::linesArrived);
        room.start();
        QVERIFY(arrived.wait(30000));
        const auto lines = arrived.at(0).at(0).value<chat::ChatLines>();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].raw(), u"Ja?: moje"_s);
        QVERIFY(lines[0].own());
        QCOMPARE(lines[1].nick(), u"Ola"_s);
        QVERIFY(!lines[1].own());
        other.leave();
        room.leave();
    }
};

QTEST_GUILESS_MAIN(ChatLineTest)
#include "tst_chatline.moc"
