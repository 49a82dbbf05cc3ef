#pragma once

#include "forms/AccessoryDialog.h"

#include <array>

class QGroupBox;
class QLabel;
class QToolButton;

// The quick-launch window: twelve buttons that start desktop tools. Starting one leaves the window
// open; a tool that cannot be started is reported and the other buttons work on.
class TfmAdd : public AccessoryDialog {
    Q_OBJECT
public:
    explicit TfmAdd(QWidget *parent = nullptr);
    ~TfmAdd() override;

private:
    QLabel *Label1 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QToolButton *SpeedButton2 = nullptr;
    QToolButton *SpeedButton3 = nullptr;
    QToolButton *SpeedButton4 = nullptr;
    QToolButton *SpeedButton5 = nullptr;
    QToolButton *SpeedButton6 = nullptr;
    QToolButton *SpeedButton7 = nullptr;
    QToolButton *SpeedButton8 = nullptr;
    QToolButton *SpeedButton9 = nullptr;
    QToolButton *SpeedButton10 = nullptr;
    QToolButton *SpeedButton11 = nullptr;
    QToolButton *SpeedButton12 = nullptr;
    QToolButton *SpeedButton13 = nullptr;

    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void SpeedButton6Click();
    void SpeedButton7Click();
    void SpeedButton8Click();
    void SpeedButton9Click();
    void SpeedButton10Click();
    void SpeedButton11Click();
    void SpeedButton12Click();
    void SpeedButton13Click();

    QToolButton *makeButton(QWidget *container, const QString &name, const QString &caption, QRect geometry,
                            void (TfmAdd::*handler)());
    struct Tool {
        QToolButton *TfmAdd::*button;
        const char *caption; // UTF-8
        void (TfmAdd::*handler)();
        const char *commandLine;
    };
    static const std::array<Tool, 12> &tools();
    static void startTool(int index);
};
