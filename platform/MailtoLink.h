#pragma once

#include <QString>
#include <QUrl>

// A mailto: link (RFC 6068) that carries any text intact: the body is percent-encoded as UTF-8
// with only the unreserved characters left as they are, so "&", "?", "#", "%", line breaks and
// Polish letters reach the mail program as typed instead of cutting or splitting the link.
namespace MailtoLink {

// "mailto:" + address + "?Subject=" + subject + "&Body=" + body, each part encoded (header names ignore case).
QString text(const QString &address, const QString &subject, const QString &body);

// The same link as a URL, for Desktop::openUrl; its encoded form is text() unchanged.
QUrl url(const QString &address, const QString &subject, const QString &body);

} // namespace MailtoLink
