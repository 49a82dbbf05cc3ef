// The shared files read through one view of a folder right after another view changed them: each
// view caches attributes, names and data for longer than any of these checks takes.
#include "store/ChatLog.h"
#include "store/Error.h"
#include "store/IniFile.h"
#include "tests/support/ShareViews.h"

#include <QFile>
#include <QtTest>

#include <memory>

using store::ChatLog;
using store::IniFile;
using store::LogReader;

class FreshReadsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ShareViews> m_views;

    QString path(int view, const char *name) const
    {
        return m_views->dir(view) + QLatin1Char('/') + QLatin1String(name);
    }

private slots:
    void init()
    {
        m_views = std::make_unique<ShareViews>();
        SHARE_VIEWS_OR_SKIP(*m_views);
    }

    void cleanup() { m_views.reset(); }

    // Neither a plain read nor one under the writer's lock may act on bytes this view cached.
    void registryWrittenOnTheOtherView()
    {
        IniFile mine(path(0, "Set.usr"));
        IniFile theirs(path(1, "Set.usr"));
        for (int i = 0; i < 30; ++i) {
            const QString value = QStringLiteral("nick%1").arg(i);
            theirs.WriteString(QStringLiteral("Users"), QString::number(i), value);
            QCOMPARE(mine.ReadString(QStringLiteral("Users"), QString::number(i), QString()), value);
            store::LockedIniFile locked(path(0, "Set.usr"), store::LockedIniFile::Mode::ExistingOnly);
            QCOMPARE(locked.ReadSection(QStringLiteral("Users")).entries().size(), i + 1);
            // A write from here keeps what the other view wrote.
            locked.WriteString(QStringLiteral("Mine"), QString::number(i), value);
        }
        QCOMPARE(theirs.ReadSection(QStringLiteral("Users")).entries().size(), 30);
        QCOMPARE(theirs.ReadSection(QStringLiteral("Mine")).entries().size(), 30);
    }

    void logAppendedOnTheOtherView()
    {
        const ChatLog theirs(path(1, "Cache.ch"));
        QVERIFY(theirs.createIfMissing());
        LogReader reader(path(0, "Cache.ch"));
        QCOMPARE(reader.poll().lines.size(), 4);
        for (int i = 0; i < 10; ++i) {
            const QByteArray line = "ola: " + QByteArray::number(i);
            theirs.append(line + "\r\n");
            QCOMPARE(reader.poll().lines, QList<QByteArray>{line});
            QCOMPARE(reader.poll().lines, QList<QByteArray>{});
        }
    }

    // This view still knows both names when the other deletes the files and makes them anew.
    void filesMadeAnewOnTheOtherView()
    {
        const ChatLog theirLog(path(1, "Cache.ch"));
        QVERIFY(theirLog.createIfMissing());
        theirLog.append("ola: stara\r\n");
        IniFile(path(1, "Set.usr")).WriteString(QStringLiteral("Users"), QStringLiteral("0"), QStringLiteral("ola"));
        LogReader reader(path(0, "Cache.ch"));
        QCOMPARE(reader.poll().lines.size(), 5);
        QCOMPARE(IniFile(path(0, "Set.usr")).ReadString(QStringLiteral("Users"), QStringLiteral("0"), QString()),
                 QStringLiteral("ola"));

        QVERIFY(QFile::remove(path(1, "Set.usr")));
        QVERIFY(QFile::remove(path(1, "Cache.ch")));
        try {
            reader.poll();
            QFAIL("a deleted log polled without an error");
        } catch (const store::FileError &e) {
            QCOMPARE(e.code(), int(store::FileError::FileNotFound));
        }
        QVERIFY(!IniFile(path(0, "Set.usr")).ValueExists(QStringLiteral("Users"), QStringLiteral("0")));

        IniFile(path(0, "Set.usr")).WriteString(QStringLiteral("Users"), QStringLiteral("0"), QStringLiteral("ela"));
        QVERIFY(QFile::exists(m_views->back() + QStringLiteral("/Set.usr")));
        QVERIFY(ChatLog(path(0, "Cache.ch")).createIfMissing());
        theirLog.append("ela: nowa\r\n");
        const LogReader::Result result = reader.poll();
        QVERIFY(result.restarted);
        QCOMPARE(result.lines.size(), 5);
        QCOMPARE(result.lines.last(), QByteArray("ela: nowa"));
    }
};

CZATOWIK_TEST_GUILESS_MAIN(FreshReadsTest)
#include "tst_freshreads.moc"
