#pragma once

#include "forms/AccessoryDialog.h"

#include <array>

class QToolButton;

// The quick-launch window: twelve buttons that start desktop tools. Starting one leaves the window
// open; a tool that cannot be started is reported and the other buttons work on.
class TfmAdd : public AccessoryDialog {
    Q_OBJECT
public:
    explicit TfmAdd(QWidget *parent = nullptr);
    ~TfmAdd() override;

private:
    QToolButton *makeButton(QWidget *container, const QString &name, const QString &caption, QRect geometry);
    struct Tool {
        const char *name;
        const char *caption; // UTF-8
        const char *commandLine;
    };
    static const std::array<Tool, 12> &tools();
    static void startTool(int index);
};
