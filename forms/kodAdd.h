#pragma once

#include <QDialog>

// TEMPORARY outline: the accessory windows work fills this window in.
class TfmAdd : public QDialog {
    Q_OBJECT
public:
    explicit TfmAdd(QWidget *parent = nullptr);
};

extern TfmAdd *fmAdd;
