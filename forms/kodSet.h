#pragma once

#include <QString>
#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class StatusBar;
namespace chat {
class ChatRoom;
}

// The settings window: the chat directory and the nick, typed at every start. It joins through the
// chat object, which does the file work on its own thread, and tells the main window by signals.
class TfmSet : public QWidget {
    Q_OBJECT
public:
    TfmSet(chat::ChatRoom &room, QWidget *mainWindow);
    ~TfmSet() override;

    // The join got past its checks: closing the window no longer ends the program.
    bool loggedIn() const { return m_loggedIn; }
    // A join has been asked for and its answer is not here yet.
    bool joining() const { return m_joining; }

    // Joins `folder` as `nick` as if they had been typed and OK pressed (czatowik --join), with
    // every check and refusal shown here as for a typed join.
    void joinWith(const QString &folder, const QString &nick);

signals:
    // The nick passed its checks: the main window shows it in its caption and status panels.
    // After a failed registration a repeated OK says so again.
    void joined(const QString &nick, const QString &serverDir);
    // The join is complete: the polls start and the main window takes the focus.
    void entered();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QGroupBox *m_settingsGroup = nullptr;
    QLabel *m_folderLabel = nullptr;
    QLineEdit *m_folderField = nullptr;
    QLabel *m_nickLabel = nullptr;
    QLineEdit *m_nickField = nullptr;
    QPushButton *m_joinButton = nullptr;
    StatusBar *m_joinStatus = nullptr;

    void onJoinClicked();
    void buildLayout();
    void refuse(QLabel *label, const QString &statusText);
    void showConnecting();
    void joinAnswered(int refusal, const QString &failure);

    chat::ChatRoom &m_room;
    QWidget *m_mainWindow;
    QString m_typedNick; // as typed when OK was pressed
    bool m_loggedIn = false;
    bool m_joining = false;
    bool m_checksPassed = false; // the join got past its checks: a failure now marks the window
};
