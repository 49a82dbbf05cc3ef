#include "forms/kodMessage.h"

TfmMessage *fmMessage = nullptr;

TfmMessage::TfmMessage(QWidget *parent) : QDialog(parent)
{
    fmMessage = this;
    setWindowTitle(QStringLiteral("Wiadomość do autora"));
}
