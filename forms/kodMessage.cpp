#include "forms/kodMessage.h"

#include "platform/Desktop.h"
#include "platform/MailtoLink.h"
#include "platform/Settings.h"
#include "widgets/ErrorDisplay.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolButton>

namespace {

// The send button's picture: a dark-blue bar with rounded ends holding a white envelope (stamp at
// its upper right, address lines at its lower right) under a light-blue arrow pointing left. What
// lies outside the bar is transparent, so the bar stands on the button face.
QPixmap sendPicture(qreal scale)
{
    // Drawn at each screen scale it is shown at, so that it stays sharp rather than blown up.
    QPixmap picture(QSize(100, 35) * scale);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 128));
    p.drawRoundedRect(QRectF(0.5, 0.5, 99, 34), 17, 17);

    const QRectF envelope(30, 7, 40, 22);
    p.setBrush(Qt::white);
    p.drawRect(envelope);
    p.setPen(QPen(QColor(0, 0, 128), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(
        QPolygonF{envelope.topLeft(), QPointF(envelope.center().x(), envelope.top() + 11), envelope.topRight()});
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 0, 0));
    p.drawRect(QRectF(envelope.right() - 8, envelope.top() + 2, 6, 7));
    p.setPen(QPen(QColor(64, 64, 64), 1));
    for (int line = 0; line < 3; ++line) {
        const qreal y = envelope.bottom() - 8 + 3 * line;
        p.drawLine(QPointF(envelope.center().x() + 3, y), QPointF(envelope.right() - 3, y));
    }

    QPainterPath arrow;
    arrow.moveTo(10, 17.5);
    arrow.lineTo(24, 8);
    arrow.lineTo(24, 13);
    arrow.lineTo(88, 13);
    arrow.lineTo(88, 22);
    arrow.lineTo(24, 22);
    arrow.lineTo(24, 27);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(0, 0, 128), 1));
    p.setBrush(QColor(120, 190, 255, 200));
    p.drawPath(arrow);
    return picture;
}

} // namespace

TfmMessage::TfmMessage(QWidget *parent)
    : AccessoryDialog(parent, QStringLiteral("Wiadomość do autora"), QSize(541, 279))
{
    setObjectName(QStringLiteral("messageWindow"));

    m_text = new QTextEdit(this);
    m_text->setObjectName(QStringLiteral("messageText"));
    m_text->setGeometry(0, 0, 541, 225);
    m_text->setAcceptRichText(false);
    m_text->setLineWrapMode(QTextEdit::WidgetWidth);

    m_sendButton = new QToolButton(this);
    m_sendButton->setObjectName(QStringLiteral("sendToAuthorButton"));
    m_sendButton->setGeometry(218, 232, 105, 41);
    m_sendButton->setAutoRaise(false);
    m_sendButton->setFocusPolicy(Qt::NoFocus);
    m_sendButton->setIconSize(QSize(100, 35));
    QIcon send;
    for (const qreal scale : {1.0, 2.0, 3.0})
        send.addPixmap(sendPicture(scale));
    m_sendButton->setIcon(send);
    connect(m_sendButton, &QToolButton::clicked, this, &TfmMessage::onSendClicked);
}

TfmMessage::~TfmMessage() = default;

QString TfmMessage::body() const
{
    QStringList lines;
    QAbstractTextDocumentLayout *layout = m_text->document()->documentLayout();
    for (QTextBlock block = m_text->document()->begin(); block.isValid(); block = block.next()) {
        layout->blockBoundingRect(block); // lays the block out at the field's width if still pending
        const QTextLayout *blockLayout = block.layout();
        const QString text = block.text();
        if (blockLayout->lineCount() == 0) {
            lines << text;
            continue;
        }
        for (int i = 0; i < blockLayout->lineCount(); ++i) {
            const QTextLine line = blockLayout->lineAt(i);
            QString lineText = text.mid(line.textStart(), line.textLength());
            lineText.remove(QChar::LineSeparator); // a soft break typed with Shift+Enter
            lines << lineText;
        }
    }
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QString joined;
    for (const QString &line : lines)
        joined += line + QStringLiteral("\r\n");
    return joined;
}

void TfmMessage::onSendClicked()
{
    ErrorDisplay::guarded(
        [&] { Desktop::openUrl(MailtoLink::url(Settings::authorAddress(), QStringLiteral("Czatowik"), body())); });
}
