#pragma once

#include "widgets/ConversationView.h"

#include <QFrame>
#include <QPointer>
#include <QTimer>

#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

// Finding text in the conversation view: a bar laid over the view's top, opened with Ctrl+F.
// It marks what it finds and moves between the finds; the view's lines stay as they are.
class FindBar : public QFrame {
    Q_OBJECT
public:
    explicit FindBar(ConversationView *view);

    // Ctrl+F: shows the bar with the field's text selected, ready for typing.
    void open();
    QString text() const;
    // The finds, in line order, and which one is current (-1 with none).
    const std::vector<ConversationView::Highlight> &finds() const { return m_finds; }
    qsizetype current() const { return m_current; }

public slots:
    void setText(const QString &text);
    void findNext();
    void findPrevious();
    void close();
    // The view has taken more lines: they are searched too.
    void linesAdded();
    // The view has taken `count` lines at `at`, before lines already searched: they are searched
    // too, and the find the reader is at stays the current one.
    void linesInserted(qsizetype at, qsizetype count);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void searchAll();
    void searchFrom(qsizetype firstLine);
    void step(int direction); // 0 stays on the current find
    void showFinds(bool reveal);
    void show();
    void placeOverView();

    QPointer<ConversationView> m_view;
    QLineEdit *m_field = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QCheckBox *m_all = nullptr;
    QCheckBox *m_case = nullptr;
    QLabel *m_count = nullptr;
    QToolButton *m_close = nullptr;
    std::vector<ConversationView::Highlight> m_finds;
    qsizetype m_current = -1;
    qsizetype m_searched = 0; // lines of the view searched so far
    QTimer m_typing;          // a long conversation is searched once typing pauses, not per key
};
