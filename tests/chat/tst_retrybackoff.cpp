#include "chat/ChatRoom.h"
#include "chat/RetryBackoff.h"

#include <QtTest>

using namespace std::chrono_literals;

class TestRetryBackoff : public QObject {
    Q_OBJECT
private slots:
    // What a poll that meets a writer's lock relies on: the first retry comes at once, the waits
    // grow but stay under the poll's own tick, and a reset starts over.
    void firstRetryAtOnceLaterOnesBoundedByThePoll()
    {
        chat::RetryBackoff backoff;
        const auto first = backoff.next();
        QVERIFY(first <= 1ms);
        auto previous = first;
        for (int retry = 0; retry < 100; ++retry) {
            const auto wait = backoff.next();
            QVERIFY(wait >= previous);
            QVERIFY(wait <= chat::RetryBackoff::Longest);
            previous = wait;
        }
        QCOMPARE(previous.count(), chat::RetryBackoff::Longest.count());
        QVERIFY(chat::RetryBackoff::Longest < std::chrono::milliseconds(chat::ChatRoom::LogPollMs));
        backoff.reset();
        QCOMPARE(backoff.next().count(), first.count());
    }
};

QTEST_APPLESS_MAIN(TestRetryBackoff)
#include "tst_retrybackoff.moc"
