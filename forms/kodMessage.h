#pragma once

#include "forms/AccessoryDialog.h"

class QTextEdit;
class QToolButton;

// The message to the author: free text handed to the desktop's mail program as a mailto: link.
// The text stays in the window between openings; nothing is sent from here.
class TfmMessage : public AccessoryDialog {
    Q_OBJECT
public:
    explicit TfmMessage(QWidget *parent = nullptr);
    ~TfmMessage() override;

    // The message as the field lays it out at its width: every line followed by CR LF, an empty
    // last line left out.
    QString body() const;

private:
    QTextEdit *m_text = nullptr;
    QToolButton *m_sendButton = nullptr;

    void onSendClicked();
};
