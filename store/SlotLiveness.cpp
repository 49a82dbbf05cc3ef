#include "store/SlotLiveness.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace store::liveness {
namespace {

// A slot key exactly as copies write it: decimal, no sign, no leading zero.
int slotOf(const QString &key, int slotCount)
{
    bool ok = false;
    const int slot = key.toInt(&ok);
    return ok && slot >= 0 && slot < slotCount && key == QString::number(slot) ? slot : -1;
}

} // namespace

const QString &section()
{
    static const QString name = QStringLiteral("Live");
    return name;
}

qint64 byteOf(int slot) { return ProfileLockEnd + slot; }

QString Note::text() const
{
    const QString seenPart =
        seen.isEmpty() ? QString() : QLatin1Char('.') + seen.mid(0, MaxSeen).join(QLatin1Char('+'));
    return QStringLiteral("@%1.%2.%3%4 %5").arg(file).arg(holder).arg(beat).arg(seenPart, nick);
}

Note Note::parse(const QString &value)
{
    Note note;
    note.nick = value;
    if (!value.startsWith(QLatin1Char('@')))
        return note;
    const qsizetype blank = value.indexOf(QLatin1Char(' '));
    const QStringList fields = value.mid(1, blank - 1).split(QLatin1Char('.'));
    bool fileOk = false;
    bool beatOk = false;
    if (blank < 0 || fields.size() < 3 || fields.size() > 4 || fields[1].isEmpty())
        return note;
    const quint64 file = fields[0].toULongLong(&fileOk);
    const quint32 beat = fields[2].toUInt(&beatOk);
    if (!fileOk || !beatOk)
        return note;
    const QStringList seen = fields.size() == 4 ? fields[3].split(QLatin1Char('+'), Qt::SkipEmptyParts) : QStringList();
    return Note{value.mid(blank + 1), file, fields[1], beat, seen};
}

QString holderHere(const QString &folder)
{
    // The machine's id survives a change of its name, and its name tells apart clones of one
    // system image; the device number tells apart two mounts of one share on this machine.
    QByteArray seed;
    for (const char *idFile : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(QString::fromLatin1(idFile));
        if (file.open(QIODevice::ReadOnly)) {
            seed = file.readAll().trimmed();
            break;
        }
    }
    seed += '/' + QSysInfo::machineHostName().toUtf8();
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) == 0)
        seed += '/' + QByteArray::number(quint64(st.st_dev));
    return QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex().left(12));
}

namespace {

struct Mount {
    QString type;
    QStringList options;
};

// The mount of a canonical `path`: the one whose point is the longest leading part of it.
Mount mountOf(const QString &path, const QByteArray &mountInfo)
{
    QString point;
    Mount mount;
    for (const QByteArray &line : mountInfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 6 || dash < 6 || dash + 3 >= fields.size())
            continue;
        // Blanks and the like in a mount point are written as octal escapes.
        QString mountPoint = QString::fromUtf8(fields[4]);
        mountPoint.replace(QStringLiteral("\\040"), QStringLiteral(" "));
        const bool covers =
            path == mountPoint || mountPoint == QStringLiteral("/") || path.startsWith(mountPoint + QLatin1Char('/'));
        if (!covers || mountPoint.size() < point.size())
            continue;
        point = mountPoint;
        mount.type = QString::fromUtf8(fields[dash + 1]);
        mount.options = QString::fromUtf8(fields[5] + ',' + fields[dash + 3]).split(QLatin1Char(','));
    }
    return mount;
}

QByteArray mountInfo()
{
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    return mounts.open(QIODevice::ReadOnly) ? mounts.readAll() : QByteArray();
}

} // namespace

QString locksStayOnMachine(const QString &folder)
{
    // For a mount whose kind cannot be told from its options: a FUSE daemon of another kind, a
    // mount made by hand.
    if (qEnvironmentVariableIntValue("CZATOWIK_LOCKS_LOCAL") == 1)
        return QStringLiteral("CZATOWIK_LOCKS_LOCAL=1");
    const QString path = QFileInfo(folder).canonicalFilePath();
    return path.isEmpty() ? QString() : locksStayOnMachine(path, mountInfo());
}

QString locksStayOnMachine(const QString &path, const QByteArray &mountInfo)
{
    const Mount mount = mountOf(path, mountInfo);
    if (mount.type.startsWith(QStringLiteral("nfs"))) {
        for (const QString &option :
             {QStringLiteral("nolock"), QStringLiteral("local_lock=all"), QStringLiteral("local_lock=posix")}) {
            if (mount.options.contains(option))
                return mount.type + QStringLiteral(", ") + option;
        }
    } else if ((mount.type == QStringLiteral("cifs") || mount.type == QStringLiteral("smb3"))
               && mount.options.contains(QStringLiteral("nobrl"))) {
        return mount.type + QStringLiteral(", nobrl");
    } else if (mount.type == QStringLiteral("fuse.sshfs") || mount.type == QStringLiteral("fuse.gvfsd-fuse")) {
        return mount.type;
    }
    return {};
}

quint64 fileOf(int fd)
{
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 ? quint64(st.st_ino) : 0;
}

SlotLock SlotLock::take(LockedIniFile &registry, int slot)
{
    SlotLock lock;
    if (!registry.isOpen())
        return lock;
    // A test holds the byte for one lock request; a copy holds it for as long as it is joined.
    constexpr int tries = 6;
    for (int attempt = 1; !posix::lockRange(registry.fd(), F_WRLCK, byteOf(slot), 1, false); ++attempt) {
        if (!posix::isLockConflict(errno)) {
            lock.m_error = errno;
            return lock;
        }
        if (attempt == tries) {
            lock.m_state = State::Busy;
            return lock;
        }
        QThread::msleep(10 * attempt);
    }
    lock.m_file = registry.handOver();
    if (!lock.m_file.isValid()) {
        lock.m_error = EBADF;
        posix::lockRange(registry.fd(), F_UNLCK, byteOf(slot), 1, false);
        return lock;
    }
    lock.m_state = State::Held;
    lock.m_slot = slot;
    return lock;
}

bool SlotLock::moveTo(int slot)
{
    if (!held() || slot == m_slot)
        return held();
    if (!posix::lockRange(fd(), F_WRLCK, byteOf(slot), 1, false))
        return false;
    posix::lockRange(fd(), F_UNLCK, byteOf(m_slot), 1, false);
    m_slot = slot;
    return true;
}

bool slotHeld(int fd, int slot, bool *failed)
{
    if (fd < 0)
        return true;
    // Taking a shared lock tests it where a lock test of its own is missing or unreliable (some
    // network file systems); it never meets a joining copy's exclusive one, since joins need
    // the registry's exclusive lock.
    if (!posix::lockRange(fd, F_RDLCK, byteOf(slot), 1, false)) {
        if (failed && !posix::isLockConflict(errno))
            *failed = true;
        return true;
    }
    posix::lockRange(fd, F_UNLCK, byteOf(slot), 1, false);
    return false;
}

bool anyHeld(int fd, int slotCount, int own)
{
    for (int slot = 0; slot < slotCount; ++slot) {
        if (slot == own)
            continue;
        if (!posix::lockRange(fd, F_RDLCK, byteOf(slot), 1, false))
            return true;
        posix::lockRange(fd, F_UNLCK, byteOf(slot), 1, false);
    }
    return false;
}

Ended endedSlots(int fd, const IniSection &users, const IniSection &notes, int slotCount, const SlotLock &own,
                 const Proofs &proofs, const std::function<bool(int slot)> &tested, bool untilLive)
{
    Ended ended;
    for (const auto &[key, value] : notes.entries()) {
        const int slot = slotOf(key, slotCount);
        if (slot < 0 || slot == own.slot() || ended.dead.contains(slot) || ended.staleNotes.contains(slot))
            continue;
        const Note note = Note::parse(value);
        const bool test = !tested || tested(slot);
        const bool madeHere = note.plain() || (proofs.file != 0 && note.file == proofs.file);
        if (test) {
            bool failed = false;
            if (slotHeld(fd, slot, &failed)) {
                ended.testFailed = ended.testFailed || failed;
                // Another machine's lock seen from here: that machine's locks reach this one.
                if (!failed && madeHere && !note.plain() && proofs.reaching)
                    proofs.reaching->insert(note.holder);
                if (untilLive) {
                    ended.stoppedAtLive = true;
                    break;
                }
                continue;
            }
        }
        // It saw this machine's locks: this machine's reach it too.
        if (madeHere && !note.plain() && note.seen.contains(proofs.holder) && proofs.reaching)
            proofs.reaching->insert(note.holder);
        const bool byteIsProof =
            note.plain()
            || (madeHere
                && (note.holder == proofs.holder || (proofs.reaching && proofs.reaching->contains(note.holder))));
        // Where the byte proves nothing, a live copy rewrites its note: once a beat on another
        // machine, and at its next list on this one once it has taken a saved registry back.
        const bool silent = !byteIsProof && proofs.silent && proofs.silent(slot);
        if (!(test && byteIsProof) && !silent)
            continue;
        const bool matches = users.exists(key) && users.value(key, QString()) == note.nick;
        (matches ? ended.dead : ended.staleNotes).append(slot);
    }
    std::sort(ended.dead.begin(), ended.dead.end());
    return ended;
}

} // namespace store::liveness
