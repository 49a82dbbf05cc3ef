#pragma once

#include <QDialog>

class QKeyEvent;

// The frame of the accessory windows: a fixed client area, a title bar with the close box only,
// the dialog font. They have no cancel button, so Escape leaves them open; the close box and
// Alt+F4 close them with the result cancel.
class AccessoryDialog : public QDialog {
    Q_OBJECT
protected:
    AccessoryDialog(QWidget *parent, const QString &title, QSize clientSize);
    void keyPressEvent(QKeyEvent *event) override;
};
