#include "chat/RetryBackoff.h"

#include <QtTest>

using namespace std::chrono_literals;

class TestRetryBackoff : public QObject {
    Q_OBJECT
private slots:
    void risesFromAMillisecondToItsBoundAndStartsOverOnReset()
    {
        chat::RetryBackoff backoff;
        const QList<std::chrono::milliseconds> expected{1ms, 2ms, 4ms, 8ms, 16ms, 32ms, 64ms, 128ms, 128ms, 128ms};
        for (const auto wait : expected)
            QCOMPARE(backoff.next().count(), wait.count());
        backoff.reset();
        QCOMPARE(backoff.next().count(), 1);
        QCOMPARE(backoff.next().count(), 2);
    }
};

QTEST_APPLESS_MAIN(TestRetryBackoff)
#include "tst_retrybackoff.moc"
