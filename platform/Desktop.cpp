/*
 * Passes each thing to open through openUrl(), which prefers the function set by setOpener() to
 * the system's handler; openDocument() first decides whether its text is an address or a local
 * path.
 */
#include "platform/Desktop.h"

#include <QDesktopServices>
#include <QDir>

namespace Desktop {
namespace {

std::function<void(const QUrl &)> &opener()
{
    static std::function<void(const QUrl &)> o;
    return o;
}

} // namespace

void openUrl(const QUrl &url)
{
    if (opener())
        opener()(url);
    else
        QDesktopServices::openUrl(url);
}

void openDocument(const QString &pathOrAddress)
{
    const QUrl asUrl(pathOrAddress, QUrl::StrictMode);
    // "C:/a.txt" parses with the one-letter scheme "c", so it goes on as a path.
    if (asUrl.isValid() && asUrl.scheme().size() > 1) // "http:", "mailto:"; not a drive letter
        openUrl(asUrl);
    else
        openUrl(QUrl::fromLocalFile(QDir::current().absoluteFilePath(QDir::fromNativeSeparators(pathOrAddress))));
}

void setOpener(std::function<void(const QUrl &)> o) { opener() = std::move(o); }

} // namespace Desktop
