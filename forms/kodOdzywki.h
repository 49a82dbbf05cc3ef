#pragma once

#include "forms/AccessoryDialog.h"

class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;

// The retorts window: a fixed list of canned retorts behind a password. The chosen retort goes out
// by retortChosen, for the main window's entry field. Locked and unlocked are nothing but which controls are shown, and
// both, like the chosen row, last as long as the window object.
class TfmOdzywki : public AccessoryDialog {
    Q_OBJECT
public:
    explicit TfmOdzywki(QWidget *parent = nullptr);
    ~TfmOdzywki() override;

signals:
    void retortChosen(const QString &retort);

private:
    QGroupBox *GroupBox2 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPushButton *Button1 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QListWidget *Odzywki = nullptr;
    QPushButton *BitBtn1 = nullptr;

    void Button1Click();
    void BitBtn1Click();
};
