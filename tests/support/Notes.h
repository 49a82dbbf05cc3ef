#pragma once

// Registry bytes with each liveness note cut down to its nick: what a note says besides (the file,
// machine and mount it was made on, its rewrites) differs from run to run.

#include <QByteArray>
#include <QRegularExpression>

inline QByteArray withPlainNotes(QByteArray registry)
{
    static const QRegularExpression proof(QStringLiteral("=@[0-9]+\\.[0-9a-f]+\\.[0-9]+(\\.[0-9a-f+]*)? "));
    return QString::fromLatin1(registry).replace(proof, QStringLiteral("=")).toLatin1();
}
