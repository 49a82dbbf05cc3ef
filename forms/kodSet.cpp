#include "forms/kodSet.h"

#include "chat/ChatRoom.h"
#include "store/Error.h"
#include "widgets/Colour.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/Fonts.h"
#include "widgets/StatusBar.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QThread>

#include <exception>

namespace {

const QString &directoryRefusedText()
{
    static const QString text = QStringLiteral("Nieprawidłowa nazwa serwera...");
    return text;
}

const QString &nickTakenText()
{
    static const QString text = QStringLiteral("Ten nick jest już zajęty przez inną osobę.");
    return text;
}

// Labels size themselves to their caption, which the stand-in faces may draw a little wider.
void fitWidthToText(QLabel *label) { label->resize(qMax(label->width(), label->sizeHint().width()), label->height()); }

void setLabelColour(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

TfmSet::TfmSet(chat::ChatRoom &room, QWidget *mainWindow)
    : QWidget(mainWindow, Qt::Dialog), m_room(room), m_mainWindow(mainWindow)
{
    buildLayout();
    connect(Button2, &QPushButton::clicked, this, &TfmSet::Button2Click);
    connect(&m_room, &chat::ChatRoom::joinChecksPassed, this, &TfmSet::showConnecting);
    connect(&m_room, &chat::ChatRoom::joinWaiting, this,
            [this](const QString &path) { StatusBar1->setSimpleText(store::lockWaitText(path)); });
    connect(&m_room, &chat::ChatRoom::joinFinished, this,
            [this](chat::ChatRoom::Refusal refusal, const QString &failure) { joinAnswered(int(refusal), failure); });
    FormCreate();
}

TfmSet::~TfmSet() = default;

void TfmSet::buildLayout()
{
    setObjectName(QStringLiteral("fmSet"));
    setWindowTitle(QStringLiteral("Ustawienia"));
    // A title bar without a single button, and a frame that cannot be resized.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(383, 163);
    setFont(Fonts::msSansSerif(11));
    // Only the main window's close ends the program; this one merely hides once joined.
    setAttribute(Qt::WA_QuitOnClose, false);
    QPalette background = palette();
    background.setColor(QPalette::Window, Colours::clBtnFace.resolve(background));
    setPalette(background);
    setAutoFillBackground(true);

    GroupBox1 = new QGroupBox(QStringLiteral("Ustawienia"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 8, 369, 97);

    Label1 = new QLabel(QStringLiteral("Nazwa serwera:"), GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(48, 24, 76, 13);
    fitWidthToText(Label1);
    Edit1 = new QLineEdit(GroupBox1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(131, 22, 122, 21);
    Edit1->setMaxLength(17);

    Label2 = new QLabel(QStringLiteral("Nick (lub imię)"), GroupBox1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(48, 56, 66, 13);
    fitWidthToText(Label2);
    Edit2 = new QLineEdit(GroupBox1);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(131, 52, 122, 21);
    Edit2->setMaxLength(13);

    // Not a default button: Enter in a field does nothing.
    Button2 = new QPushButton(QStringLiteral("OK"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(154, 112, 75, 25);
    Button2->setAutoDefault(false);
    Button2->setDefault(false);

    StatusBar1 = new StatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setGeometry(0, 144, 383, 19);

    QWidget::setTabOrder(Edit1, Edit2);
    QWidget::setTabOrder(Edit2, Button2);
    Edit1->setFocus();
}

void TfmSet::FormCreate()
{
    ErrorDisplay::guarded([&] { setWindowFlag(Qt::WindowStaysOnTopHint, true); });
}

void TfmSet::showEvent(QShowEvent *event)
{
    // Centred over the main window; the frame is taken to be as thick as the main window's.
    if (!event->spontaneous()) {
        const QWidget *mainWindow = m_mainWindow;
        const QRect mainFrame = mainWindow->frameGeometry();
        const QSize outer = size() + (mainFrame.size() - mainWindow->size());
        move(mainFrame.center() - QPoint(outer.width() / 2, outer.height() / 2));
    }
    QWidget::showEvent(event);
}

void TfmSet::closeEvent(QCloseEvent *event)
{
    bool canClose = true;
    ErrorDisplay::guarded([&] { FormCloseQuery(canClose); });
    event->setAccepted(canClose);
}

void TfmSet::FormCloseQuery(bool &)
{
    // Before joining there is nothing to leave: the program simply ends. Once joined, closing hides.
    if (!m_loggedIn)
        QCoreApplication::quit();
}

void TfmSet::Button2Click()
{
    ErrorDisplay::guarded([&] {
        // A press while a join runs, or after joining, must not register the nick twice.
        if (m_joining || m_room.joined())
            return;
        m_joining = true;
        m_checksPassed = false;
        m_typedNick = Edit2->text();
        // The checks, the pause and the registration run on the chat object's thread: a share
        // that does not answer leaves this window and the main window working meanwhile.
        m_room.joinInBackground(Edit1->text(), m_typedNick, 500);
    });
}

void TfmSet::showConnecting()
{
    setLabelColour(Label1, QColor(0, 0, 0));
    setLabelColour(Label2, QColor(0, 0, 0));
    StatusBar1->setSimpleText(QStringLiteral("Łączę..."));
    m_checksPassed = true;
}

void TfmSet::joinAnswered(int refusal, const QString &failure)
{
    if (!m_joining)
        return;
    m_joining = false;
    ErrorDisplay::guarded([&] {
        if (refusal == int(chat::ChatRoom::Refusal::Directory)) {
            refuse(Label1, directoryRefusedText());
            return;
        }
        setLabelColour(Label1, QColor(0, 0, 0));
        if (refusal == int(chat::ChatRoom::Refusal::NickTaken)) {
            refuse(Label2, nickTakenText());
            return;
        }
        // The registry could not be read for the checks (another program kept it locked past the
        // bound): nothing has changed, and OK may be pressed again.
        if (!failure.isEmpty() && !m_checksPassed) {
            StatusBar1->setSimpleText(QString());
            ErrorDisplay::show(failure);
            return;
        }
        StatusBar1->setSimpleText(QString());
        // The nick as the other copies read it from the registry. The nick is checked once more
        // and registered under the registry's lock after the pause, before the window is marked,
        // so a refusal then leaves nothing to undo.
        emit joined(chat::nickAsShared(m_typedNick), m_room.serverDir());
        m_loggedIn = true;
        // A registry that could not be written ends the procedure here; a log that could not be
        // created is reported once the join is complete, since the copy has joined all the same.
        if (!failure.isEmpty() && !m_room.joined()) {
            ErrorDisplay::show(failure);
            return;
        }
        close();
        m_room.start();
        emit entered();
        if (!failure.isEmpty())
            ErrorDisplay::show(failure);
    });
}

void TfmSet::refuse(QLabel *label, const QString &statusText)
{
    StatusBar1->setSimpleText(statusText);
    setLabelColour(label, QColor(255, 0, 0));
}
