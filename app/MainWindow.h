#pragma once

#include "chat/ChatLine.h"
#include "widgets/Themes.h"

#include <QWidget>

#include <functional>

class QAction;
class QDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;

class ConversationView;
class FindBar;
class InfoPanels;
class MessageComposer;
class SaveDialog;
class StatusBar;
class ThemePainter;

// The chat window: its layout, its popup menu, and the wiring of its parts (the message composer,
// the theme painter, the information panels). Lines from the other copies arrive at showLines.
// It knows nothing of the chat itself: the owner of the windows connects it by signals.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The windows that the option buttons and the menu open modally; any may be null.
    void setAccessoryWindows(QDialog *retorts, QDialog *tools, QDialog *message);

    MessageComposer &composer() const { return *m_composer; }
    ThemePainter &theme() const { return *m_theme; }
    // For the announcer, which speaks on their behalf.
    ConversationView *conversationView() const { return m_conversation; }
    QListWidget *usersList() const { return m_users; }

public slots:
    // The join passed its checks: the nick goes into the caption and three status panels. Said
    // again after a failed registration, it marks the window afresh rather than twice.
    void showJoined(const QString &nick, const QString &serverDir);
    // The join is complete: the entry field takes the focus.
    void enterChat();
    // New lines of the conversation, in log order.
    void showLines(const chat::ChatLines &lines);
    // A conversation shown from its end: until showEarlierLines has brought the rest (ended by
    // earlierLinesComplete), a save waits for it, and the view tells a screen reader that its
    // beginning is still to come.
    void awaitEarlierLines();
    void showEarlierLines(const chat::ChatLines &lines);
    void earlierLinesComplete();
    void showUsers(const QStringList &users);
    // A lasting poll failure; not stacked on a report still open.
    void reportPollFailure(const QString &text);
    // In the status bar after the program's path, until the next join.
    void showJoinNotice(const QString &text);
    // The desktop's palette changed: named colours are painted anew.
    void followDesktopPalette();
    // Whether the desktop has a tray: without one, closing cannot hide the window to it.
    void setTrayAvailable(bool available);
    // The status icon is up: closing may hide the window instead of leaving.
    void setTrayShown(bool shown) { m_trayShown = shown; }
    // Closes and leaves, whatever closing does otherwise (the tray's menu, the session's end).
    void closeForGood();

signals:
    // Lines that have just reached the conversation view.
    void linesShown(const chat::ChatLines &lines);
    // The window closes: the copy leaves the chat before the program ends.
    void closing();
    // Dodatki → Historia rozmów...
    void historyRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildLayout();
    void buildMenu();
    // Dodatki → Uruchamiaj po zalogowaniu: the autostart entry, joined as now.
    void onAutostartToggled(bool on);
    bool writeAutostart();
    void addSkins(QMenu *skinsMenu);
    QAction *addMenuItem(QMenu *menu, const QString &caption, const QString &name,
                         const std::function<void()> &handler);
    void onSaveClicked();
    void onHideTextClicked();
    void openModally(QDialog *window);

    QListWidget *m_users = nullptr;
    QFrame *m_usersSeparator = nullptr;
    ConversationView *m_conversation = nullptr;
    QAction *m_autostartItem = nullptr;
    QAction *m_hideToTrayItem = nullptr;
    bool m_trayShown = false;
    bool m_closingForGood = false;
    bool m_earlierToCome = false;
    QString m_saveWhenWhole; // a save asked for before the whole conversation was here
    QString m_wholeDescription; // the view's, once the whole conversation is here
    QString m_joinedNick;
    QString m_joinedFolder;
    FindBar *m_findBar = nullptr;
    QFrame *m_composePanel = nullptr;
    QLabel *m_messageLabel = nullptr;
    QLineEdit *m_messageField = nullptr;
    QPushButton *m_sendButton = nullptr;
    QGroupBox *m_optionsGroup = nullptr;
    QToolButton *m_saveButton = nullptr;
    QToolButton *m_hideTextButton = nullptr;
    QToolButton *m_retortsButton = nullptr;
    QToolButton *m_toolsButton = nullptr;
    StatusBar *m_statusBar = nullptr;
    QProgressBar *m_sendProgress = nullptr;
    SaveDialog *m_saveDialog = nullptr;
    QMenu *m_popupMenu = nullptr;

    MessageComposer *m_composer = nullptr;
    ThemePainter *m_theme = nullptr;
    InfoPanels *m_infoPanels = nullptr;

    QDialog *m_retorts = nullptr;
    QDialog *m_tools = nullptr;
    QDialog *m_message = nullptr;
    bool m_reporting = false; // a poll failure's report is open
    // The caption and panel count before showJoined marked them.
    bool m_marked = false;
    QString m_unmarkedCaption;
    int m_unmarkedPanelCount = 0;
};
