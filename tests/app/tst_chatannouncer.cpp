/*
 * Feeds batches of chat lines to a ChatAnnouncer and compares what reaches the Announcer listener
 * with the expected list. init installs the listener before each data row and records an
 * announcement as the source widget's object name, a colon and the text. cleanup takes the
 * listener out again, since it captures this object.
 */
#include "app/ChatAnnouncer.h"
#include "widgets/Announcer.h"

#include <QWidget>
#include <QtTest>

using namespace Qt::StringLiterals;

// What a screen reader is told of new lines and of who came and went.
class ChatAnnouncerTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_said.clear();
        Announcer::setListener(
            [this](QWidget *source, const QString &text) { m_said << source->objectName() + u": "_s + text; });
    }
    void cleanup() { Announcer::setListener({}); }

    void newLines_data()
    {
        QTest::addColumn<QStringList>("lines"); // as the log holds them; this copy is "Ja"
        QTest::addColumn<QStringList>("said");
        QTest::newRow("another's line") << QStringList{u"Ala: hej"_s} << QStringList{u"view: Ala: hej"_s};
        QTest::newRow("one's own line is not said") << QStringList{u"Ja: hej"_s} << QStringList();
        QTest::newRow("blank lines are not said") << QStringList{QString(), u" \t"_s} << QStringList();
        // Without the two own lines and the blank one, five are left; the last three go out as one
        // announcement, joined by newlines.
        QTest::newRow("a joining batch: its last three from others, in order")
            << QStringList{u"Ala: 1"_s, u"Ola: 2"_s, u"Ela: 3"_s, u"Ja: moje"_s,
                           u"Ula: 4"_s, u" "_s,      u"Iza: 5"_s, u"Ja: znowu"_s}
            << QStringList{u"view: Ela: 3\nUla: 4\nIza: 5"_s};
    }
    void newLines()
    {
        QFETCH(QStringList, lines);
        QWidget view, users;
        view.setObjectName(u"view"_s);
        ChatAnnouncer announcer(&view, &users);
        announcer.linesArrived(chat::chatLines(lines, u"Ja"_s));
        QTEST(m_said, "said");
    }

private:
    QStringList m_said;
};

QTEST_MAIN(ChatAnnouncerTest)
#include "tst_chatannouncer.moc"
