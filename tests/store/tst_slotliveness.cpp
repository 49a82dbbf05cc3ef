// When a slot's note and the lock on its byte prove its copy gone, and when they prove nothing.

#include "store/FileHandle.h"
#include "store/IniFile.h"
#include "store/SlotLiveness.h"
#include "tests/support/Files.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using namespace store;

// Checks how the store judges whether the copy behind a user slot is gone, and which mounts keep
// file locks on one machine. A note's text must first survive a round trip through parsing, since
// the slot test feeds such text to endedSlots. That test combines the note with a real lock on a
// temporary file, the set of machines whose locks were seen, and a stubbed answer about silence.
// The mount tests pass table text straight to locksStayOnMachine, and the last one goes through
// the environment instead. Qt Test runs a test once per row of its _data function, so rows share
// no state.
class SlotLivenessTest : public QObject {
    Q_OBJECT

private slots:
    void noteReadsBack_data()
    {
        QTest::addColumn<QString>("nick");
        QTest::newRow("plain") << QStringLiteral("ala");
        QTest::newRow("blanks and dots") << QStringLiteral("a. b .c");
        QTest::newRow("at sign first") << QStringLiteral("@1.x y");
        QTest::newRow("Polish letters") << QStringLiteral("Źdźbło");
    }

    void noteReadsBack()
    {
        QFETCH(QString, nick);
        // Each field gets a value of its own, so a field lost or swapped in the text shows up in
        // the comparisons below.
        const liveness::Note note{nick, 1234567, QStringLiteral("0a1b2c3d4e5f"), 42, {"aa11", "bb22"}};
        const liveness::Note read = liveness::Note::parse(note.text());
        QCOMPARE(read.nick, nick);
        QCOMPARE(read.file, note.file);
        QCOMPARE(read.holder, note.holder);
        QCOMPARE(read.beat, note.beat);
        QCOMPARE(read.seen, note.seen);
        // What older copies wrote, and what another program may: the whole value is the nick.
        const liveness::Note plain = liveness::Note::parse(nick);
        // Runs for each row too: even "@1.x y", with its at sign, dot and blank, must come back
        // whole as a nick.
        QCOMPARE(plain.nick, nick);
        QVERIFY(plain.plain());
    }

    // One slot, "ala", tested by a copy on machine "me" reading file `file`.
    void endedOnlyOnProof_data()
    {
        QTest::addColumn<QString>("holder"); // empty: a plain note
        QTest::addColumn<bool>("thisFile");  // the note was made on the file tested
        QTest::addColumn<bool>("reaching");  // the holder's locks were seen from here
        QTest::addColumn<bool>("silent");    // the note has not changed for long enough
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("ended");
        // A plain note names no machine, so the lock alone decides here.
        QTest::newRow("plain, free") << QString() << true << false << false << false << true;
        QTest::newRow("plain, held") << QString() << true << false << false << true << false;
        QTest::newRow("same machine, free") << "me" << true << false << false << false << true;
        QTest::newRow("same machine, held") << "me" << true << false << false << true << false;
        // A free byte proves nothing when the note was made on another file: the holder's lock may
        // be on that one. Two rows down, silence settles the same case.
        QTest::newRow("same machine, older file") << "me" << false << false << false << false << false;
        QTest::newRow("same machine, silent") << "me" << true << false << true << false << true;
        QTest::newRow("same machine, older file, silent") << "me" << false << false << true << false << true;
        // Another machine's locks may not reach this one, so a free byte needs support: its locks
        // seen here before, its copy having seen ours, or silence.
        QTest::newRow("other machine, free") << "other" << true << false << false << false << false;
        QTest::newRow("other machine, locks seen, free") << "other" << true << true << false << false << true;
        QTest::newRow("other machine, locks seen, older file") << "other" << false << true << false << false << false;
        QTest::newRow("other machine, saw ours, free") << "other+saw" << true << false << false << false << true;
        QTest::newRow("other machine, silent") << "other" << true << false << true << false << true;
        // A lock that is seen outweighs silence: a stalled copy that still holds its byte is
        // alive.
        QTest::newRow("other machine, silent, held") << "other" << true << false << true << true << false;
    }

    void endedOnlyOnProof()
    {
        QFETCH(QString, holder);
        QFETCH(bool, thisFile);
        QFETCH(bool, reaching);
        QFETCH(bool, silent);
        QFETCH(bool, held);
        QFETCH(bool, ended);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Set.usr"));
        QVERIFY(writeFileBytes(path, "[Users]\r\n0=ala\r\n"));
        // Two separate opens let one process play two copies. The held rows work only if a lock
        // belongs to the open file and not to the process. Both handles stay open to the end, as
        // closing the owner's would drop its lock.
        const posix::FileHandle tester = posix::openFile(posix::nativePath(path), O_RDWR);
        const posix::FileHandle owner = posix::openFile(posix::nativePath(path), O_RDWR);
        QVERIFY(tester.isValid() && owner.isValid());
        if (held)
            QVERIFY(posix::lockRange(owner.fd(), F_WRLCK, liveness::byteOf(0), 1, false));

        // Identity comes from the open handle; file + 1 below is simply a different number,
        // standing for a note made on another file.
        const quint64 file = liveness::fileOf(tester.fd());
        // "other+saw": its copy saw this machine's locks.
        const bool sawOurs = holder.endsWith(QStringLiteral("+saw"));
        // Must follow the test for the suffix and precede the note, which has to name the holder
        // as "other".
        holder.remove(QStringLiteral("+saw"));
        const QString note = holder.isEmpty()
                                 ? QStringLiteral("ala")
                                 : liveness::Note{QStringLiteral("ala"), thisFile ? file : file + 1, holder, 7,
                                                  sawOurs ? QStringList{"x", "me"} : QStringList{}}
                                       .text();
        // Both input and output: endedSlots may add machines through the pointer. In "other
        // machine, silent, held" it starts empty and must end up holding "other"; in "other
        // machine, free" it must stay empty.
        QSet<QString> seen;
        if (reaching)
            seen.insert(QStringLiteral("other"));
        // The silence answer ignores the slot number, as there is only slot 0.
        const liveness::Proofs proofs{QStringLiteral("me"), file, &seen, [silent](int) { return silent; }};
        const IniSection users({{QStringLiteral("0"), QStringLiteral("ala")}});
        const IniSection notes({{QStringLiteral("0"), note}});
        const liveness::Ended found =
            liveness::endedSlots(tester.fd(), users, notes, 255, liveness::SlotLock(), proofs);
        QCOMPARE(found.dead, ended ? QList<int>{0} : QList<int>{});
        // The note sits under its user's key with the same nick, so it is not stale even when made
        // on another file.
        QVERIFY(found.staleNotes.isEmpty());
        // A lock of another machine's copy, seen on the file its note was made on, shows that
        // machine's locks reach this one.
        QCOMPARE(seen.contains(QStringLiteral("other")),
                 reaching || sawOurs || (held && holder == "other" && thisFile));
    }

    // Which mounts keep locks on this machine, told from the mount table alone: the mount that
    // holds the folder is the one with the longest point leading its path.
    void mountsThatKeepLocksHere_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("mount");
        QTest::addColumn<QString>("how");
        // Builds a line as in /proc/self/mountinfo, such as "1 2 0:50 / /mnt rw - nfs server:/x
        // rw,nolock". The lock options go after the dash, with the file system's own options.
        const auto line = [](const char *point, const char *type, const char *options, const char *superOptions) {
            return QByteArray("1 2 0:50 / ") + point + " " + options + " - " + type + " server:/x " + superOptions;
        };
        // The root mount leads every path, so each row also checks that a longer match wins over
        // it.
        const QByteArray root = line("/", "ext4", "rw,relatime", "rw") + '\n';
        QTest::newRow("NFSv3 nolock") << "/mnt/chat" << root + line("/mnt", "nfs", "rw", "rw,vers=3,nolock,addr=1")
                                      << "nfs, nolock";
        QTest::newRow("NFSv4 local_lock=all")
            << "/mnt/chat" << root + line("/mnt", "nfs4", "rw", "rw,vers=4.2,local_lock=all") << "nfs4, local_lock=all";
        // The option's presence is not enough: its value "none" means locks do go to the server.
        QTest::newRow("NFSv4 with locks") << "/mnt/chat" << root + line("/mnt", "nfs4", "rw", "rw,local_lock=none")
                                          << "";
        QTest::newRow("SMB nobrl") << "/mnt/chat" << root + line("/mnt", "cifs", "rw", "rw,vers=3.1.1,nobrl") << "cifs, nobrl";
        QTest::newRow("SMB with locks") << "/mnt/chat" << root + line("/mnt", "cifs", "rw", "rw,vers=3.1.1") << "";
        // Here the type alone decides; no option mentions locks.
        QTest::newRow("sshfs") << "/home/ala/zdalny/chat"
                               << root + line("/home/ala/zdalny", "fuse.sshfs", "rw", "rw,user_id=1000") << "fuse.sshfs";
        // Both /mnt and /mnt/disk lead the path; the longer one is ext4, so nolock on /mnt must
        // not count.
        QTest::newRow("a local disk inside a lock-keeping mount")
            << "/mnt/disk/chat"
            << root + line("/mnt", "nfs", "rw", "rw,nolock") + '\n' + line("/mnt/disk", "ext4", "rw", "rw") << "";
        // "/mnt" begins the text "/mnt2/chat" but is not a folder above it, so matching must stop
        // at whole path parts.
        QTest::newRow("a lock-keeping mount beside the path") << "/mnt2/chat"
                                                              << root + line("/mnt", "nfs", "rw", "rw,nolock") << "";
        // The table writes a blank as a backslash and 040, hence the doubled backslash; \303\263
        // are the UTF-8 bytes of "ó".
        QTest::newRow("a blank in the mount point")
            << "/mnt/wspólny folder/chat" << root + line("/mnt/wsp\303\263lny\\040folder", "nfs", "rw", "rw,nolock")
            << "nfs, nolock";
    }

    void mountsThatKeepLocksHere()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, mount);
        QFETCH(QString, how);
        QCOMPARE(liveness::locksStayOnMachine(path, mount), how);
    }

    // A mount whose kind the table cannot tell, as its user tells the program.
    void toldThatLocksStayHere()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Without a table given, the answer depends on the real system: this expects a temporary
        // folder on a mount not known to keep locks, and the variable not set beforehand.
        QCOMPARE(liveness::locksStayOnMachine(dir.path()), QString());
        qputenv("CZATOWIK_LOCKS_LOCAL", "1");
        const QString told = liveness::locksStayOnMachine(dir.path());
        // Unset before the comparison, because a failing QCOMPARE returns at once and would leave
        // the variable set for the rest of the process.
        qunsetenv("CZATOWIK_LOCKS_LOCAL");
        QCOMPARE(told, QStringLiteral("CZATOWIK_LOCKS_LOCAL=1"));
    }
};

QTEST_GUILESS_MAIN(SlotLivenessTest)
#include "tst_slotliveness.moc"
