#pragma once

#include <QString>
#include <QWidget>

class ChatWindow;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class StatusBar;

// The settings window: the chat directory and the nick, typed at every start. It joins through the
// main window's chat object and holds no session of its own.
class TfmSet : public QWidget {
    Q_OBJECT
public:
    explicit TfmSet(ChatWindow *main);
    ~TfmSet() override;

    // The chat state: never reset once set.
    const QString &ServerDir() const;
    const QString &Nick() const { return m_nick; }
    bool LoggedIn() const { return m_loggedIn; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QGroupBox *GroupBox1 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QPushButton *Button2 = nullptr;
    StatusBar *StatusBar1 = nullptr;

    void FormCreate();
    void Button2Click();
    void buildLayout();
    void join();
    void FormCloseQuery(bool &canClose);
    void refuse(QLabel *label, const QString &statusText);
    void pauseConnecting();
    // The nick in the main window's caption and three status panels. A repeated OK after a failed
    // registration marks the window again rather than twice.
    void markMainWindow();
    void unmarkMainWindow();

    ChatWindow *m_main;
    QString m_nick;
    bool m_loggedIn = false;
    bool m_joining = false;

    bool m_marked = false;
    QString m_unmarkedCaption;
    int m_unmarkedPanelCount = 0;
};

extern TfmSet *fmSet;
