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
    QGroupBox *m_passwordGroup = nullptr;
    QLineEdit *m_passwordField = nullptr;
    QPushButton *m_unlockButton = nullptr;
    QGroupBox *m_retortsGroup = nullptr;
    QListWidget *m_retortsList = nullptr;
    QPushButton *m_insertButton = nullptr;

    void onUnlockClicked();
    void onInsertClicked();
};
