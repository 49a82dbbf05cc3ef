#include "app/MessageComposer.h"

#include "widgets/ErrorDisplay.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <limits>
#include <utility>

namespace {

bool isEnterKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

} // namespace

MessageComposer::MessageComposer(QLineEdit *field, QPushButton *sendButton, QProgressBar *progress, QObject *parent)
    : QObject(parent), m_field(field), m_progress(progress), m_animation(new QTimer(this))
{
    m_field->setMaxLength(std::numeric_limits<int>::max());
    m_field->installEventFilter(this);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->hide();
    m_animation->setInterval(0);
    connect(m_animation, &QTimer::timeout, this, &MessageComposer::animationStep);
    connect(sendButton, &QPushButton::clicked, this, &MessageComposer::onSendClicked);
}

bool MessageComposer::eventFilter(QObject *watched, QEvent *event)
{
    // Any Enter sends, whatever modifiers are held; the field still handles the key itself.
    if (watched == m_field && event->type() == QEvent::KeyPress && isEnterKey(static_cast<QKeyEvent *>(event)->key()))
        onSendClicked();
    return QObject::eventFilter(watched, event);
}

void MessageComposer::onSendClicked()
{
    ErrorDisplay::guarded([&] {
        // One send at a time: a second Enter or click waits for this one to end.
        if (m_sending != Sending::Idle) {
            m_sendAgain = true;
            return;
        }
        m_sentText = m_field->text();
        m_sending = Sending::Writing;
        // Written on the chat object's thread; the window goes on answering while the share does.
        emit sendRequested(m_sentText);
    });
}

void MessageComposer::sendFinished(const QString &failure)
{
    if (m_sending != Sending::Writing)
        return;
    if (!failure.isEmpty()) {
        // Nothing was written: the text stays for another try, and the remembered press goes.
        m_sending = Sending::Idle;
        m_sendAgain = false;
        ErrorDisplay::show(failure);
        return;
    }
    m_sending = Sending::Animating;
    m_animationStep = 0;
    m_progress->show();
    m_animation->start();
}

void MessageComposer::animationStep()
{
    if (m_animationStep <= 100) {
        m_progress->setValue(m_animationStep++);
        // Only the bar changes: repainting the whole window each step cost far more.
        m_progress->repaint();
        return;
    }
    m_animation->stop();
    m_progress->setValue(0);
    m_progress->hide();
    // Keys typed during the send landed after the sent text: only the sent text goes.
    const QString now = m_field->text();
    m_field->setText(now.startsWith(m_sentText) ? now.mid(m_sentText.size()) : now);
    m_field->setFocus();
    m_sending = Sending::Idle;
    // A press that came meanwhile sends what was typed since; with nothing typed it was a repeat.
    if (std::exchange(m_sendAgain, false) && !m_field->text().isEmpty())
        onSendClicked();
}

void MessageComposer::putText(const QString &text)
{
    m_field->setText(text);
    m_field->setModified(true);
}

void MessageComposer::focusField() { m_field->setFocus(); }
