#pragma once

#include <QIcon>
#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

// The chat's status icon while joined: it shows how many lines from others came since the window
// was last in front, a click shows or hides the window, and its menu shows the window or leaves
// the chat. Where the desktop has no tray there is no icon and nothing else changes.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(QWidget *window, QObject *parent = nullptr);
    ~TrayIcon() override;

    static bool available();
    bool isShown() const;
    QMenu *menu() const { return m_menu; }

    // "Czatowik", or "Czatowik: 3 nowe wiadomości".
    static QString toolTipFor(int unseen);

public slots:
    void show();
    void setUnseen(int unseen);

signals:
    void showWindowRequested();
    void leaveRequested();

private:
    void onActivated(int reason);
    QIcon iconFor(int unseen) const;

    QWidget *m_window;
    QSystemTrayIcon *m_icon = nullptr;
    QMenu *m_menu = nullptr;
    QIcon m_plainIcon;
    int m_unseen = 0;
};
