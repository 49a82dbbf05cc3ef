#pragma once

#include <QList>
#include <QStringView>
#include <QUrl>

// Addresses in a chat line that the view draws as links: web pages, SMB shares and local files,
// the kinds people paste ("the report is on smb://serwer/dzial"). Nothing else is a link, so a
// click can only ever hand one of these to the desktop's handler for its scheme.
namespace links {

struct Span {
    int start = 0;
    int length = 0;
    QUrl url;
    bool operator==(const Span &) const = default;
};

// The links in `text`, in order. Punctuation that ends a sentence after an address, and a closing
// bracket that the address did not open, are not part of it.
QList<Span> find(QStringView text);

} // namespace links
