#include "app/kodMainForm.h"

#include "app/DesktopExtras.h"
#include "store/ChatLog.h"
#include "store/Error.h"
#include "widgets/ConversationView.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/Fonts.h"
#include "widgets/StatusBar.h"
#include "widgets/Timer.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>

#include <limits>
#include <utility>

namespace {

// List rows of one fixed height, whatever the font's own line spacing.
class FixedRowHeight : public QStyledItemDelegate {
public:
    FixedRowHeight(int height, QObject *parent) : QStyledItemDelegate(parent), m_height(height) {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), m_height);
    }

private:
    int m_height;
};

QToolButton *makeFlatButton(const QString &caption, int left, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(caption);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(left, 16, 105, 22);
    return button;
}

QStringList itemTexts(const QListWidget *list)
{
    QStringList texts;
    texts.reserve(list->count());
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

bool isEnterKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

} // namespace

TMainForm::TMainForm(chat::ChatRoom &room, QWidget *parent) : QWidget(parent), m_room(room)
{
    buildLayout();
    buildExtras();

    connect(Button1, &QPushButton::clicked, this, &TMainForm::Button1Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TMainForm::SpeedButton3Click);
    connect(SpeedButton4, &QToolButton::clicked, this, &TMainForm::SpeedButton4Click);
    connect(&m_room, &chat::ChatRoom::linesArrived, this, &TMainForm::appendToViews);
    connect(&m_room, &chat::ChatRoom::usersChanged, this, &TMainForm::showUsers);
    connect(&m_room, &chat::ChatRoom::failed, this, &TMainForm::reportPollFailure);
    connect(&m_room, &chat::ChatRoom::sendFinished, this, &TMainForm::sendWritten);
    m_animation = new QTimer(this);
    m_animation->setInterval(0);
    connect(m_animation, &QTimer::timeout, this, &TMainForm::animationStep);
    connect(About, &QTimer::timeout, this, &TMainForm::AboutTimer);
    connect(Author, &QTimer::timeout, this, &TMainForm::AuthorTimer);
    // The creation handler runs once the window is built; an error in it is shown and start-up goes on.
    ErrorDisplay::guarded([&] { FormCreate(); });
    DesktopExtras::install(this, m_room);
}

TMainForm::~TMainForm() = default;

void TMainForm::setAccessoryWindows(QDialog *retorts, QDialog *tools, QDialog *message)
{
    m_retorts = retorts;
    m_tools = tools;
    m_message = message;
}

void TMainForm::showJoined(const QString &nick, const QString &serverDir)
{
    if (m_marked) {
        setWindowTitle(m_unmarkedCaption);
        Info->truncatePanels(m_unmarkedPanelCount);
    }
    m_unmarkedCaption = windowTitle();
    m_unmarkedPanelCount = Info->panelCount();
    setWindowTitle(m_unmarkedCaption + QStringLiteral("  -  ") + nick);
    Info->setPanelWidth(Info->addPanel(nick), 100);
    Info->setPanelWidth(Info->addPanel(serverDir), 80);
    Info->addPanel(QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
    m_marked = true;
}

void TMainForm::enterChat()
{
    activateWindow();
    Tekst->setFocus();
}

void TMainForm::putRetort(const QString &retort)
{
    Tekst->setText(retort);
    Tekst->setModified(true);
}

void TMainForm::buildLayout()
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Czatowik"));
    // A fixed frame with a close box and nothing else.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(680, 515);
    move(199, 161);
    setFont(Fonts::msSansSerif(11));

    Users = new QListWidget(this);
    Users->setObjectName(QStringLiteral("Users"));
    Users->setGeometry(559, 0, 121, 399);
    Users->setFocusPolicy(Qt::ClickFocus);
    Users->setSortingEnabled(false);
    Users->setUniformItemSizes(true);
    Users->setItemDelegate(new FixedRowHeight(13, Users));

    Panel4 = new QFrame(this);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setGeometry(558, 0, 1, 399);
    Panel4->setFrameShape(QFrame::VLine);
    Panel4->setFrameShadow(QFrame::Sunken);

    // Read-only, wrapping at the view's width; it lays out only the lines on screen.
    Dialog = new ConversationView(this);
    Dialog->setObjectName(QStringLiteral("Dialog"));
    Dialog->setGeometry(0, 0, 558, 399);
    Dialog->setFont(Fonts::verdana(13, true));
    Dialog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Dialog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Dialog->setFocusPolicy(Qt::ClickFocus);
    Dialog->setLines(store::ChatLog::bannerLines());

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 399, 680, 97);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setLineWidth(1);
    Panel1->setAutoFillBackground(true);

    belka1 = new QLabel(Panel1);
    belka1->setObjectName(QStringLiteral("belka1"));
    belka1->setGeometry(1, 1, 678, 95);

    Label1 = new QLabel(QStringLiteral("Tekst:"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 8, 30, 13);

    Tekst = new QLineEdit(Panel1);
    Tekst->setObjectName(QStringLiteral("Tekst"));
    Tekst->setGeometry(16, 24, 543, 21);
    Tekst->setMaxLength(std::numeric_limits<int>::max());
    Tekst->installEventFilter(this);

    Button1 = new QPushButton(QStringLiteral("Wyślij !"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(584, 24, 75, 22);
    Button1->setAutoDefault(false);

    GroupBox1 = new QGroupBox(QStringLiteral("   Opcje...  "), Panel1);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(16, 48, 641, 43);
    SpeedButton1 = makeFlatButton(QStringLiteral("Zapisz rozmowę..."), 24, GroupBox1);
    SpeedButton2 = makeFlatButton(QStringLiteral("Ukryj tekst..."), 144, GroupBox1);
    SpeedButton3 = makeFlatButton(QStringLiteral("Odzywki..."), 264, GroupBox1);
    SpeedButton4 = makeFlatButton(QStringLiteral("Dodatki..."), 384, GroupBox1);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
    SpeedButton4->setObjectName(QStringLiteral("SpeedButton4"));

    Info = new StatusBar(this);
    Info->setObjectName(QStringLiteral("Info"));
    Info->setGeometry(0, 496, 680, 19);

    Bajer1 = new QProgressBar(this);
    Bajer1->setObjectName(QStringLiteral("Bajer1"));
    Bajer1->setGeometry(528, 498, 150, 16);
    Bajer1->setRange(0, 100);
    Bajer1->setValue(0);
    Bajer1->setTextVisible(false);
    Bajer1->hide();
    Bajer1->raise(); // drawn over the status bar's right end

    QWidget::setTabOrder(Tekst, Button1);

    About = new Timer(5000, this);
    About->setObjectName(QStringLiteral("About"));
    Author = new Timer(5000, this);
    Author->setObjectName(QStringLiteral("Author"));
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
    // The main window's close ends the program, even with another window still open.
    QCoreApplication::quit();
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Tekst && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        TekstKeyDown(key->key(), key->modifiers());
    }
    return QWidget::eventFilter(watched, event); // the field still handles the key itself
}

void TMainForm::TekstKeyDown(int key, Qt::KeyboardModifiers)
{
    // Any Enter sends, whatever modifiers are held.
    if (isEnterKey(key))
        Button1Click();
}

void TMainForm::Button1Click()
{
    ErrorDisplay::guarded([&] {
        // One send at a time: a second Enter or click waits for this one to end.
        if (m_sending != Sending::Idle) {
            m_sendAgain = true;
            return;
        }
        m_sentText = Tekst->text();
        m_sending = Sending::Writing;
        // Written on the chat object's thread; the window goes on answering while the share does.
        m_room.sendInBackground(m_sentText);
    });
}

void TMainForm::sendWritten(const QString &failure)
{
    if (m_sending != Sending::Writing)
        return;
    if (!failure.isEmpty()) {
        // Nothing was written: the text stays for another try, and the remembered press goes.
        m_sending = Sending::Idle;
        m_sendAgain = false;
        ErrorDisplay::show(failure);
        return;
    }
    m_sending = Sending::Animating;
    m_animationStep = 0;
    Bajer1->show();
    m_animation->start();
}

void TMainForm::animationStep()
{
    if (m_animationStep <= 100) {
        Bajer1->setValue(m_animationStep++);
        // Only the bar changes: repainting the whole window each step cost far more.
        Bajer1->repaint();
        return;
    }
    m_animation->stop();
    Bajer1->setValue(0);
    Bajer1->hide();
    // Keys typed during the send landed after the sent text: only the sent text goes.
    const QString now = Tekst->text();
    Tekst->setText(now.startsWith(m_sentText) ? now.mid(m_sentText.size()) : now);
    Tekst->setFocus();
    m_sending = Sending::Idle;
    // A press that came meanwhile sends what was typed since; with nothing typed it was a repeat.
    if (std::exchange(m_sendAgain, false) && !Tekst->text().isEmpty())
        Button1Click();
}

void TMainForm::reportPollFailure(const QString &text)
{
    // The chat object reports a lasting failure once; a report is not stacked on an open one.
    if (m_reporting)
        return;
    const QScopedValueRollback busy(m_reporting, true);
    ErrorDisplay::show(text);
}

void TMainForm::appendToViews(const chat::ChatLines &lines)
{
    QScrollBar *scroll = Dialog->verticalScrollBar();
    const bool followingEnd = scroll->value() == scroll->maximum();
    // One append for the whole batch: a joining copy may receive a long conversation at once.
    Dialog->appendLines(chat::rawTexts(lines));
    // A reader at the end sees the newest line whole; one who scrolled back is left in peace.
    if (followingEnd)
        scroll->setValue(scroll->maximum());
    emit linesAppended(lines);
}

void TMainForm::showUsers(const QStringList &users)
{
    // Rebuilt only on a change, so that a selection in the list survives.
    if (users == itemTexts(Users))
        return;
    Users->clear();
    Users->addItems(users);
}

void TMainForm::FormClose()
{
    // Stops the polls too: once out of the chat, a poll could only report the files that leaving
    // removed. A share that does not answer holds the close up for a few seconds at most.
    m_room.leave();
}
