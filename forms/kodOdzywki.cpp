#include "forms/kodOdzywki.h"

TfmOdzywki *fmOdzywki = nullptr;

TfmOdzywki::TfmOdzywki(QWidget *parent) : QDialog(parent)
{
    fmOdzywki = this;
    setWindowTitle(QStringLiteral("fmOdzywki"));
}
