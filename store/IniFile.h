#pragma once

#include "store/FileHandle.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace store {

// Reads and writes of a profile file lock only its bytes [0, ProfileLockEnd), which no profile
// file reaches, and leave the bytes past it to locks of the callers' own. It lies below 2^31 so
// that every lock protocol of network shares, 32-bit ones included, can express those locks.
inline constexpr qint64 ProfileLockEnd = 0x7FFFFF00;
// The byte that orders writers before new readers (see IniFile.cpp); callers' own locks past
// ProfileLockEnd stay below it.
inline constexpr qint64 ProfileTurnByte = ProfileLockEnd + 0xFF;

// One section of a profile file as read at one moment. Key lookups ignore letter case.
class IniSection {
public:
    IniSection() = default;
    explicit IniSection(QList<std::pair<QString, QString>> entries);

    bool exists(const QString &key) const;
    QString value(const QString &key, const QString &defaultValue) const;
    // Keys and values (as ReadString returns them) in file order.
    const QList<std::pair<QString, QString>> &entries() const { return m_entries; }

private:
    const std::pair<QString, QString> *find(const QString &key) const;

    QList<std::pair<QString, QString>> m_entries;
    // The first entry of each plain ASCII name, trimmed and in lower case: callers look up every
    // slot of a 255-slot section, which one by one would cost a comparison with every key.
    QHash<QString, qsizetype> m_firstOfName;
    bool m_asciiNames = true; // every key is plain ASCII, so the index alone answers
};

// A profile (INI) file with the semantics of the Windows profile functions: every call reads or
// writes the file afresh, section and key names ignore letter case, values read back trimmed of
// blanks and of one pair of surrounding quotes and cut to 2047 characters, lines of other sections
// and unknown keys survive writes. Text is code page 1250. Reads take a shared lock and writes an
// exclusive one on the file's data, so no reader sees half a write and no copy loses another's key.
// Only a regular file is used, never through a link. Reads take the first MiB (whole lines) of a
// longer file; writes refuse such a file, and any write that would take a file past that bound,
// saying so. A write that fails leaves the file as it was, and a writer killed at any step of its
// write leaves the old content or the new, never a mix. Lock waits end as LockWait says.
class IniFile {
public:
    explicit IniFile(QString path); // touches no file
    const QString &path() const { return m_path; }

    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    bool ValueExists(const QString &section, const QString &key) const;
    // Throws Error("Unable to write to <path>").
    void WriteString(const QString &section, const QString &key, const QString &value);
    void DeleteKey(const QString &section, const QString &key); // failures ignored
    // The whole section in one read, for callers that scan many keys.
    IniSection ReadSection(const QString &section) const;

private:
    QString m_path;
};

// A profile file held open under an exclusive lock across several operations, so that a
// check and the change that depends on it happen as one step for every copy sharing the file.
// ReadOnly holds a shared lock instead, for several reads of one state; its writes fail.
class LockedIniFile {
public:
    enum class Mode { CreateIfMissing, ExistingOnly, ReadOnly };

    // Waits for the lock (LockWait). When the path no longer names the file that was locked
    // (another copy deleted or replaced it meanwhile) it starts again. With ExistingOnly and no
    // file, isOpen() is false and every read behaves as for a missing file; error() says why.
    LockedIniFile(QString path, Mode mode);
    // The same through `held`, an open of the file that the caller keeps for locks of its own:
    // no other open is made and none is closed. When the path no longer names that file, or the
    // server has lost that open for good, opens the path as the constructor above does, and
    // replaced() is true. `held` < 0: as the constructor above.
    LockedIniFile(QString path, Mode mode, int held);
    ~LockedIniFile(); // releases the lock
    LockedIniFile(const LockedIniFile &) = delete;
    LockedIniFile &operator=(const LockedIniFile &) = delete;

    bool isOpen() const { return fd() >= 0; }
    // Why the file is not open: the errno of the open or of the lock wait (ECANCELED, ETIMEDOUT).
    int error() const { return m_error; }
    // The errno of the last read or write through the open file that failed; 0 while none has.
    int ioError() const { return m_ioError; }
    // The caller's open named a file that the path no longer names, or one its server forgot.
    bool replaced() const { return m_replaced; }
    // The name's stamp as the server had it once the lock was taken, where the open asked for it
    // anyway (a kept descriptor); otherwise not known (exists false), and posix::stampOf asks.
    const posix::FileStamp &stamp() const { return m_stamp; }
    const QString &path() const { return m_path; }
    // For locks of the caller's own in [ProfileLockEnd, ProfileTurnByte).
    int fd() const { return m_file.isValid() ? m_file.fd() : m_borrowed; }
    // The descriptor, for the caller to keep once this object is gone, which then only releases
    // its lock on the data. Invalid when it is not this object's to give.
    posix::FileHandle handOver();

    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    bool ValueExists(const QString &section, const QString &key) const;
    void WriteString(const QString &section, const QString &key, const QString &value); // throws Error
    void DeleteKey(const QString &section, const QString &key);
    // Deletes every (section, key) given in one rewrite: the file reads as before or as after.
    void DeleteKeys(const QList<std::pair<QString, QString>> &keys);
    IniSection ReadSection(const QString &section) const;
    // Several sections from one read of the file.
    QList<IniSection> ReadSections(const QStringList &sections) const;

    bool isEmpty() const; // open and holding no byte

    // The file's bytes, to put back with restore(); none when they cannot be read whole.
    std::optional<QByteArray> bytes() const;
    // Puts back bytes that bytes() gave, as one write of the file. False when that failed.
    bool restore(const QByteArray &bytes);

    // Deletes the file while the lock is still held; false when that failed. The lock lasts
    // until this object goes; afterwards reads see no file and writes fail.
    bool remove();

private:
    QString m_path;
    posix::FileHandle m_file; // ours: its lock lasts as long as it is open
    int m_borrowed = -1;      // the caller's: only its lock on the data is released when this goes
    bool m_readOnly = false;
    bool m_removed = false;
    bool m_replaced = false;
    posix::FileStamp m_stamp;
    int m_error = 0;
    mutable int m_ioError = 0;
};

} // namespace store
