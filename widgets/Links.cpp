#include "widgets/Links.h"

#include <QRegularExpression>

namespace links {
namespace {

const QRegularExpression &candidates()
{
    // A scheme at a word's start, then everything up to a blank or a character that no pasted
    // address holds unescaped.
    static const QRegularExpression pattern(QStringLiteral(R"((?<![\w.+-])(?:https?://|smb://|file:///)[^\s<>"]+)"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// The candidate without what a sentence adds after it.
QStringView trimmed(QStringView address)
{
    static const QString sentenceEnds = QStringLiteral(".,;:!?'");
    for (;;) {
        if (address.isEmpty())
            return address;
        const QChar last = address.back();
        if (sentenceEnds.contains(last)) {
            address.chop(1);
            continue;
        }
        const auto unbalanced = [&](QChar open, QChar close) {
            return last == close && address.count(close) > address.count(open);
        };
        if (unbalanced(QLatin1Char('('), QLatin1Char(')')) || unbalanced(QLatin1Char('['), QLatin1Char(']'))) {
            address.chop(1);
            continue;
        }
        return address;
    }
}

bool usable(const QUrl &url)
{
    if (!url.isValid())
        return false;
    if (url.scheme() == QLatin1String("file"))
        return url.path().size() > 1;
    return !url.host().isEmpty();
}

} // namespace

QList<Span> find(QStringView text)
{
    QList<Span> spans;
    if (!text.contains(QLatin1String("://")))
        return spans; // the common line, with no address at all
    for (QRegularExpressionMatchIterator it = candidates().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QStringView address = trimmed(match.capturedView());
        const QUrl url(address.toString(), QUrl::TolerantMode);
        if (usable(url))
            spans.append({int(match.capturedStart()), int(address.size()), url});
    }
    return spans;
}

} // namespace links
