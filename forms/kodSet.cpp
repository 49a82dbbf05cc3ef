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
    connect(m_joinButton, &QPushButton::clicked, this, &TfmSet::onJoinClicked);
    connect(&m_room, &chat::ChatRoom::joinChecksPassed, this, &TfmSet::showConnecting);
    connect(&m_room, &chat::ChatRoom::joinWaiting, this,
            [this](const QString &path) { m_joinStatus->setSimpleText(store::lockWaitText(path)); });
    connect(&m_room, &chat::ChatRoom::joinFinished, this,
            [this](chat::ChatRoom::Refusal refusal, const QString &failure) { joinAnswered(int(refusal), failure); });
    ErrorDisplay::guarded([&] { setWindowFlag(Qt::WindowStaysOnTopHint, true); });
}

TfmSet::~TfmSet() = default;

void TfmSet::buildLayout()
{
    setObjectName(QStringLiteral("settingsWindow"));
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

    m_settingsGroup = new QGroupBox(QStringLiteral("Ustawienia"), this);
    m_settingsGroup->setObjectName(QStringLiteral("settingsGroup"));
    m_settingsGroup->setGeometry(8, 8, 369, 97);

    m_folderLabel = new QLabel(QStringLiteral("Nazwa serwera:"), m_settingsGroup);
    m_folderLabel->setObjectName(QStringLiteral("folderLabel"));
    m_folderLabel->setGeometry(48, 24, 76, 13);
    fitWidthToText(m_folderLabel);
    m_folderField = new QLineEdit(m_settingsGroup);
    m_folderField->setObjectName(QStringLiteral("folderField"));
    m_folderField->setGeometry(131, 22, 122, 21);
    m_folderField->setMaxLength(17);

    m_nickLabel = new QLabel(QStringLiteral("Nick (lub imię)"), m_settingsGroup);
    m_nickLabel->setObjectName(QStringLiteral("nickLabel"));
    m_nickLabel->setGeometry(48, 56, 66, 13);
    fitWidthToText(m_nickLabel);
    m_nickField = new QLineEdit(m_settingsGroup);
    m_nickField->setObjectName(QStringLiteral("nickField"));
    m_nickField->setGeometry(131, 52, 122, 21);
    m_nickField->setMaxLength(13);

    // Not a default button: Enter in a field does nothing.
    m_joinButton = new QPushButton(QStringLiteral("OK"), this);
    m_joinButton->setObjectName(QStringLiteral("joinButton"));
    m_joinButton->setGeometry(154, 112, 75, 25);
    m_joinButton->setAutoDefault(false);
    m_joinButton->setDefault(false);

    m_joinStatus = new StatusBar(this);
    m_joinStatus->setObjectName(QStringLiteral("joinStatus"));
    m_joinStatus->setGeometry(0, 144, 383, 19);

    QWidget::setTabOrder(m_folderField, m_nickField);
    QWidget::setTabOrder(m_nickField, m_joinButton);
    m_folderField->setFocus();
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
    // Before joining there is nothing to leave: the program simply ends. Once joined, closing hides.
    ErrorDisplay::guarded([&] {
        if (!m_loggedIn)
            QCoreApplication::quit();
    });
    event->accept();
}

void TfmSet::onJoinClicked()
{
    ErrorDisplay::guarded([&] {
        // A press while a join runs, or after joining, must not register the nick twice.
        if (m_joining || m_room.joined())
            return;
        m_joining = true;
        m_checksPassed = false;
        m_typedNick = m_nickField->text();
        // The checks, the pause and the registration run on the chat object's thread: a share
        // that does not answer leaves this window and the main window working meanwhile.
        m_room.joinInBackground(m_folderField->text(), m_typedNick, 500);
    });
}

void TfmSet::joinWith(const QString &folder, const QString &nick)
{
    m_folderField->setText(folder);
    m_nickField->setText(nick);
    // Text longer than a field holds could never have been typed: cut short, it would name
    // another folder or nick, so it is refused as that field's text is.
    if (folder.size() > m_folderField->maxLength()) {
        refuse(m_folderLabel, directoryRefusedText());
        return;
    }
    if (nick.size() > m_nickField->maxLength()) {
        setLabelColour(m_folderLabel, QColor(0, 0, 0));
        refuse(m_nickLabel, nickTakenText());
        return;
    }
    onJoinClicked();
}

void TfmSet::showConnecting()
{
    setLabelColour(m_folderLabel, QColor(0, 0, 0));
    setLabelColour(m_nickLabel, QColor(0, 0, 0));
    m_joinStatus->setSimpleText(QStringLiteral("Łączę..."));
    m_checksPassed = true;
}

void TfmSet::joinAnswered(int refusal, const QString &failure)
{
    if (!m_joining)
        return;
    m_joining = false;
    ErrorDisplay::guarded([&] {
        if (refusal == int(chat::ChatRoom::Refusal::Directory)) {
            refuse(m_folderLabel, directoryRefusedText());
            return;
        }
        setLabelColour(m_folderLabel, QColor(0, 0, 0));
        if (refusal == int(chat::ChatRoom::Refusal::NickTaken)) {
            refuse(m_nickLabel, nickTakenText());
            return;
        }
        // The registry could not be read for the checks (another program kept it locked past the
        // bound): nothing has changed, and OK may be pressed again.
        if (!failure.isEmpty() && !m_checksPassed) {
            m_joinStatus->setSimpleText(QString());
            ErrorDisplay::show(failure);
            return;
        }
        m_joinStatus->setSimpleText(QString());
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
        emit entered();
        if (!failure.isEmpty())
            ErrorDisplay::show(failure);
    });
}

void TfmSet::refuse(QLabel *label, const QString &statusText)
{
    m_joinStatus->setSimpleText(statusText);
    setLabelColour(label, QColor(255, 0, 0));
}
