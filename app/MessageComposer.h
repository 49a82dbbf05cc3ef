#pragma once

#include <QObject>
#include <QString>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

// Where a send starts: the message field, the send button and the progress bar that plays once a
// line is written. A send runs from the press until its animation has ended or its failure is
// shown; an Enter or press meanwhile is remembered, and sends what was typed since once this one
// ends. The line itself is written by whoever listens to sendRequested, which answers with
// sendFinished.
class MessageComposer : public QObject {
    Q_OBJECT
public:
    // The controls belong to the window; the composer is their parent's child.
    MessageComposer(QLineEdit *field, QPushButton *sendButton, QProgressBar *progress, QObject *parent);

    bool sending() const { return m_sending != Sending::Idle; }

public slots:
    void onSendClicked();
    // The chat's answer to sendRequested: empty when the line was written.
    void sendFinished(const QString &failure);
    // Text put into the field as if typed (a chosen retort).
    void putText(const QString &text);
    void focusField();

signals:
    void sendRequested(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void animationStep();

    QLineEdit *const m_field;
    QProgressBar *const m_progress;
    enum class Sending { Idle, Writing, Animating };
    Sending m_sending = Sending::Idle;
    bool m_sendAgain = false;
    QString m_sentText;
    QTimer *m_animation; // one step per turn of the event loop, nothing dispatched inside
    int m_animationStep = 0;
};
