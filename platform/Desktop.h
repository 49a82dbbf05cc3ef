#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// Hands a document, a web address or a mailto: link to the program the desktop has for it.
// The result is not examined: a missing handler is the desktop's affair, not ours.
namespace Desktop {

// A relative path is taken relative to the current directory.
void openDocument(const QString &pathOrAddress);
void openUrl(const QUrl &url);

// Tests capture what would be opened instead of starting programs; an empty function restores.
void setOpener(std::function<void(const QUrl &)> opener);

} // namespace Desktop
