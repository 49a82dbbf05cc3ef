#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace store {

// An error that a handler lets fall through to the default error display; text() is what the user reads.
class Error : public std::exception {
public:
    explicit Error(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}
    const QString &text() const noexcept { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

// A failed operation on a file, carrying the Windows-style code its text is made from.
class FileError : public Error {
public:
    explicit FileError(int code);
    int code() const noexcept { return m_code; }

    // Codes the rest of the program tests for.
    static constexpr int FileNotFound = 2;
    static constexpr int PathNotFound = 3;
    static constexpr int AccessDenied = 5;
    static constexpr int SharingViolation = 32;

    static QString textFor(int code);
    // The one place where Linux error numbers become the codes above (see Error.cpp).
    static int codeForErrno(int errnoValue);
    static FileError fromErrno(int errnoValue) { return FileError(codeForErrno(errnoValue)); }

private:
    int m_code;
};

// A wait for a lock that ended before the lock came: the caller gave up (cancelled), or another
// program held the file past the wait's bound.
class WaitEnded : public Error {
public:
    WaitEnded(const QString &path, int errnoValue, qint64 limitMs);
    bool cancelled() const noexcept { return m_cancelled; }
    // ECANCELED or ETIMEDOUT, the errno with which a lock wait ends early.
    static bool isWaitEnd(int errnoValue);

private:
    bool m_cancelled;
};

// What a join says while another program keeps `path` locked.
QString lockWaitText(const QString &path);

// The text a user reads for a failure: an Error's own text, else what the exception says.
QString errorText(const std::exception &e);

} // namespace store
