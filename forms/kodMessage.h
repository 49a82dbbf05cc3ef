#pragma once

#include <QDialog>

// TEMPORARY outline: the accessory windows work fills this window in.
class TfmMessage : public QDialog {
    Q_OBJECT
public:
    explicit TfmMessage(QWidget *parent = nullptr);
};

extern TfmMessage *fmMessage;
