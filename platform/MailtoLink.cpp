#include "platform/MailtoLink.h"

namespace MailtoLink {

QString text(const QString &address, const QString &subject, const QString &body)
{
    // An address may keep the delimiters an addr-spec allows in a mailto: path; "%", "?", "#"
    // and the like would end or corrupt it.
    const QByteArray to = QUrl::toPercentEncoding(address, "!$'()*+,;:@");
    return QStringLiteral("mailto:") + QString::fromLatin1(to) + QStringLiteral("?Subject=")
           + QString::fromLatin1(QUrl::toPercentEncoding(subject)) + QStringLiteral("&Body=")
           + QString::fromLatin1(QUrl::toPercentEncoding(body));
}

QUrl url(const QString &address, const QString &subject, const QString &body)
{
    return QUrl::fromEncoded(text(address, subject, body).toLatin1(), QUrl::StrictMode);
}

} // namespace MailtoLink
