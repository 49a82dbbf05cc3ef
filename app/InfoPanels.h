#pragma once

#include <QObject>

class QFrame;
class QWidget;
class Timer;

// The two information panels over the conversation, one about the author and one about the
// program: a menu choice grows one out of its corner, and it hides itself five seconds later.
class InfoPanels : public QObject {
    Q_OBJECT
public:
    // Builds the hidden panels on `window`, which the growth repaints step by step.
    explicit InfoPanels(QWidget *window);

public slots:
    void showAuthor();
    void showAbout();
    // The about panel's colour is a named one: painted again when the desktop's palette changes.
    void paintColours();

private:
    void popUp(QFrame *panel, Timer *hideTimer);
    void hide(QFrame *panel, Timer *hideTimer);

    QWidget *const m_window;
    QFrame *m_authorPanel;
    QFrame *m_aboutPanel;
    Timer *m_authorTimer;
    Timer *m_aboutTimer;
};
