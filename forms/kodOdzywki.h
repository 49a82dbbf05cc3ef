#pragma once

#include <QDialog>

// TEMPORARY outline: the accessory windows work fills this window in.
class TfmOdzywki : public QDialog {
    Q_OBJECT
public:
    explicit TfmOdzywki(QWidget *parent = nullptr);
};

extern TfmOdzywki *fmOdzywki;
