#pragma once

#include <QObject>

// Says when the desktop's palette changes, whether any window is shown or not, so that colours
// named after the desktop's roles can be painted anew. Watching the application object costs a
// type test per event and nothing more.
class DesktopPalette : public QObject {
    Q_OBJECT
public:
    explicit DesktopPalette(QObject *parent = nullptr);

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
