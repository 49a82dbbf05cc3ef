#pragma once

#include "chat/ChatRoom.h"
#include "widgets/Colour.h"
#include "widgets/Themes.h"

#include <QWidget>

#include <array>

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
class SaveDialog;
class StatusBar;
class Timer;

// The chat window. Controls keep their layout names; handlers are named after control and event.
// Chat handlers live in kodMainForm.cpp, the conversation extras (save, hide, themes, menu, panels,
// skins) in kodMainFormExtras.cpp, the openers of the accessory windows in kodMainFormAccessories.cpp.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    // The room is the copy's part in the chat; it outlives the window.
    explicit TMainForm(chat::ChatRoom &room, QWidget *parent = nullptr);
    ~TMainForm() override;

    // The windows that the option buttons and the menu open modally; any may be null.
    void setAccessoryWindows(QDialog *retorts, QDialog *tools, QDialog *message);

    // A send runs: from the click until its animation has ended or its failure is shown.
    bool sending() const { return m_sending != Sending::Idle; }

    // --- colours of the eight themeable targets, as stored values ---
    enum class Target { UsersBg, UsersText, DialogBg, DialogText, TekstBg, TekstText, Panel1Bg, WindowBg };
    Colour colour(Target target) const { return m_colours[static_cast<int>(target)]; }
    void setColour(Target target, const Colour &value);
    // The background that showing the hidden text puts back.
    Colour hiddenTextBackground() const { return m_savedBackground; }

public slots:
    // The join passed its checks: the nick goes into the caption and three status panels. Said
    // again after a failed registration, it marks the window afresh rather than twice.
    void showJoined(const QString &nick, const QString &serverDir);
    // The join is complete: the entry field takes the focus.
    void enterChat();
    // A retort replaces the entry field's text, as if typed.
    void putRetort(const QString &retort);

signals:
    // Lines that a poll has just added to the conversation view, in log order.
    void linesAppended(const chat::ChatLines &lines);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // --- controls ---
    QListWidget *Users = nullptr;
    QFrame *Panel4 = nullptr;
    ConversationView *Dialog = nullptr;
    QFrame *Panel1 = nullptr;
    QLabel *belka1 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *Tekst = nullptr;
    QPushButton *Button1 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QToolButton *SpeedButton2 = nullptr;
    QToolButton *SpeedButton3 = nullptr;
    QToolButton *SpeedButton4 = nullptr;
    QFrame *Panel2 = nullptr; // author panel
    QFrame *Panel3 = nullptr; // program-information panel
    StatusBar *Info = nullptr;
    QProgressBar *Bajer1 = nullptr;
    SaveDialog *Save = nullptr;

    // --- popup menu ---
    QMenu *Menu = nullptr;
    QAction *Pomoc1 = nullptr, *OAutorze1 = nullptr, *Oprogramie1 = nullptr;
    QMenu *Dodatki1 = nullptr, *Skrki1 = nullptr, *Kolory1 = nullptr;
    QAction *Domylny1 = nullptr, *N4 = nullptr, *Wiosna1 = nullptr, *Lato1 = nullptr, *Jesie1 = nullptr,
            *Zima1 = nullptr, *N1 = nullptr, *Wesoy1 = nullptr, *Dziecicy1 = nullptr, *Rolinny1 = nullptr,
            *echniczny1 = nullptr, *N2 = nullptr, *N3 = nullptr, *forOla1 = nullptr;
    QAction *Reklama1 = nullptr, *Serwisprogramu1 = nullptr, *Napiszdoautora1 = nullptr;

    // --- timers ---
    Timer *About = nullptr;  // 5000 ms, hides Panel3
    Timer *Author = nullptr; // 5000 ms, hides Panel2

    // --- handlers, named after control and event ---

    // chat (kodMainForm.cpp)
    void FormClose();
    void TekstKeyDown(int key, Qt::KeyboardModifiers shift);
    void Button1Click();

    // extras (kodMainFormExtras.cpp)
    void FormCreate();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void Pomoc1Click();
    void OAutorze1Click();
    void Oprogramie1Click();
    void AboutTimer();
    void AuthorTimer();
    void Reklama1Click();
    void Serwisprogramu1Click();
    void Domylny1Click();
    void Wiosna1Click();
    void Lato1Click();
    void Jesie1Click();
    void Zima1Click();
    void Wesoy1Click();
    void Dziecicy1Click();
    void Rolinny1Click();
    void echniczny1Click();
    void N3Click();
    void forOla1Click();

    // accessory windows (kodMainFormAccessories.cpp)
    void SpeedButton3Click();
    void SpeedButton4Click();
    void Napiszdoautora1Click();

    void buildLayout(); // kodMainForm.cpp
    void buildExtras(); // kodMainFormExtras.cpp: menu, panels 2 and 3, Save, start-up colours

    std::array<Colour, 8> m_colours{};
    Colour m_savedBackground = Colours::clBlack;

    // --- state of the chat handlers (kodMainForm.cpp) ---
    void sendWritten(const QString &failure);
    void animationStep();
    void appendToViews(const chat::ChatLines &lines);
    void showUsers(const QStringList &users);
    void reportPollFailure(const QString &text);
    chat::ChatRoom &m_room;
    // A send runs from the click to the end of its animation. An Enter or click meanwhile is
    // remembered, and sends once this one ends what was typed since, if anything.
    enum class Sending { Idle, Writing, Animating };
    Sending m_sending = Sending::Idle;
    bool m_sendAgain = false;
    QString m_sentText;
    QTimer *m_animation = nullptr; // one step per turn of the event loop, nothing dispatched inside
    int m_animationStep = 0;
    bool m_reporting = false; // a poll failure's report is open
    QDialog *m_retorts = nullptr;
    QDialog *m_tools = nullptr;
    QDialog *m_message = nullptr;
    // The caption and panel count before showJoined marked them.
    bool m_marked = false;
    QString m_unmarkedCaption;
    int m_unmarkedPanelCount = 0;

    // --- state of the extras (kodMainFormExtras.cpp) ---
    void buildMenu();
    void nameMenuObjects();
    void buildPanels();
    QAction *addMenuItem(QMenu *menu, const QString &caption, void (TMainForm::*handler)());
    void applyTheme(const std::array<Colour, 8> &colours);
    struct FixedThemeItem {
        QAction *TMainForm::*item;
        QAction *TMainForm::*separatorBefore; // null where no separator precedes the item
        const char *caption;                  // UTF-8
        void (TMainForm::*handler)();
        Themes::Fixed theme;
    };
    static const std::array<FixedThemeItem, 10> &fixedThemeItems();
    void applyFixedTheme(QAction *TMainForm::*item);
    // Paints a stored colour; named colours are looked up in the desktop's current palette.
    void paintColour(Target target);
    void paintAllColours();
    void popUpPanel(QFrame *panel, Timer *hideTimer);
    QStringList conversationLines() const;
};
