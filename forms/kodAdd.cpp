#include "forms/kodAdd.h"

TfmAdd *fmAdd = nullptr;

TfmAdd::TfmAdd(QWidget *parent) : QDialog(parent)
{
    fmAdd = this;
    setWindowTitle(QStringLiteral("fmAdd"));
}
