#include "store/Error.h"

#include <cerrno>

namespace store {

FileError::FileError(int code) : Error(textFor(code)), m_code(code) {}

QString FileError::textFor(int code)
{
    switch (code) {
    case 2:
        return QStringLiteral("File not found");
    case 3:
        return QStringLiteral("Invalid filename");
    case 4:
        return QStringLiteral("Too many open files");
    case 5:
        return QStringLiteral("File access denied");
    case 100:
        return QStringLiteral("Read beyond end of file");
    case 101:
        return QStringLiteral("Disk full");
    case 106:
        return QStringLiteral("Invalid numeric input");
    default:
        return QStringLiteral("I/O error %1").arg(code);
    }
}

// Linux error numbers onto the Windows-style codes the rest of the program and its users know.
// A conflict met by a lock call is turned into SharingViolation by that caller: from a lock call,
// EACCES means "held by another", while from open() it means access denied.
int FileError::codeForErrno(int errnoValue)
{
    switch (errnoValue) {
    case ENOENT:
        return FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return PathNotFound;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return AccessDenied;
    case ENOSPC:
    case EDQUOT:
        return 101;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EBUSY:
    case ETXTBSY:
        return SharingViolation;
    case ESTALE:
    case ENOTCONN:
    case EHOSTDOWN:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTUNREACH:
        return 64; // the network name is no longer available
    case EIO:
        return 30; // read fault
    case EBADF:
        return 6; // invalid handle
    case ENOMEM:
        return 8; // not enough memory
    case EEXIST:
        return 80; // the file exists
    case EINVAL:
        return 87; // invalid parameter
    default:
        return 31; // general failure
    }
}

WaitEnded::WaitEnded(const QString &path, int errnoValue, qint64 limitMs)
    : Error(errnoValue == ECANCELED ? QStringLiteral("Przerwano czekanie na plik %1.").arg(path)
                                    : QStringLiteral("Plik %1 jest zablokowany przez inny program od %2 s: rezygnuję.")
                                          .arg(path)
                                          .arg((limitMs + 999) / 1000)),
      m_cancelled(errnoValue == ECANCELED)
{
}

QString lockWaitText(const QString &path)
{
    return QStringLiteral("Czekam na plik %1: inny program trzyma go zablokowany.").arg(path);
}

bool WaitEnded::isWaitEnd(int errnoValue) { return errnoValue == ECANCELED || errnoValue == ETIMEDOUT; }

QString errorText(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Error *>(&e))
        return own->text();
    return QString::fromUtf8(e.what());
}

} // namespace store
