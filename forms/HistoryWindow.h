#pragma once

#include "history/HistoryStore.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

// The history window: the conversations this machine has kept, newest first, by date and chat
// folder; one of them shown whole; a search through all of them.
class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    // `enabled`: whether the history is being kept, for the window to say so when it is not.
    HistoryWindow(const QString &dir, bool enabled, QWidget *parent = nullptr);

    // Lists the conversations anew, keeping the search typed.
    void refresh();
    // Lists only the conversations with a line holding the text (all of them for empty text).
    void search(const QString &text);
    // The nick whose mentions in others' lines are marked, as in the conversation.
    void setCalledName(const QString &nick);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showConversation();
    void list(const QString &text);

    history::HistoryStore m_store;
    bool m_enabled;
    QLineEdit *m_search = nullptr;
    QPushButton *m_find = nullptr;
    QTreeWidget *m_list = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QLabel *m_status = nullptr;
    QString m_shownSearch;
    QString m_calledName;
};
