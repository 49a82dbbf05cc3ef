/*
 * Sets up a fixed-size dialog frame and swallows the plain Escape key, which QDialog would
 * otherwise turn into reject(). Other keys, Escape with a modifier included, still reach QDialog.
 */
#include "forms/AccessoryDialog.h"

#include "widgets/Fonts.h"

#include <QKeyEvent>

AccessoryDialog::AccessoryDialog(QWidget *parent, const QString &title, QSize clientSize)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(title);
    setFixedSize(clientSize);
    setFont(Fonts::msSansSerif());
}

void AccessoryDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
