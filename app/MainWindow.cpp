#include "app/MainWindow.h"

#include "app/InfoPanels.h"
#include "app/MessageComposer.h"
#include "app/ThemePainter.h"
#include "platform/Autostart.h"
#include "platform/Desktop.h"
#include "platform/Settings.h"
#include "store/ChatLog.h"
#include "store/IniFile.h"
#include "widgets/ConversationView.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/FindBar.h"
#include "widgets/Fonts.h"
#include "widgets/SaveDialog.h"
#include "widgets/StatusBar.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolButton>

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

QToolButton *makeFlatButton(const QString &caption, const QString &name, int left, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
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

// The fixed themes' menu items, in menu order, with the separators that precede them.
struct FixedThemeItem {
    const char *caption; // UTF-8
    const char *name;
    Themes::Fixed theme;
    const char *separatorBefore; // null where no separator precedes the item
};
constexpr FixedThemeItem FixedThemeItems[] = {
    {"Domyślny", "themeDefault", Themes::Fixed::Domyslny, nullptr},
    {"Wiosna", "themeSpring", Themes::Fixed::Wiosna, "seasonsSeparator"},
    {"Lato", "themeSummer", Themes::Fixed::Lato, nullptr},
    {"Jesień", "themeAutumn", Themes::Fixed::Jesien, nullptr},
    {"Zima", "themeWinter", Themes::Fixed::Zima, nullptr},
    {"Wesoły", "themeCheerful", Themes::Fixed::Wesoly, "moodsSeparator"},
    {"Dziecięcy", "themeChildren", Themes::Fixed::Dzieciecy, nullptr},
    {"Roślinny", "themePlants", Themes::Fixed::Roslinny, nullptr},
    {"Techniczny", "themeTechnical", Themes::Fixed::Techniczny, nullptr},
    {"Metal", "themeMetal", Themes::Fixed::Metal, "metalSeparator"},
};

} // namespace

MainWindow::MainWindow(QWidget *parent) : QWidget(parent)
{
    buildLayout();
    m_composer = new MessageComposer(m_messageField, m_sendButton, m_sendProgress, this);
    // Only the window's own face takes the theme: the status bar, the separator, the lists and the
    // progress bar keep the desktop's colours.
    m_theme = new ThemePainter({this,
                                m_users,
                                m_conversation,
                                m_messageField,
                                {m_composePanel, m_messageLabel, m_optionsGroup},
                                {m_statusBar, m_usersSeparator, m_users, m_conversation, m_sendProgress}},
                               this);
    m_infoPanels = new InfoPanels(this);
    buildMenu();

    m_saveDialog = new SaveDialog(this);
    m_saveDialog->setObjectName(QStringLiteral("saveDialog"));
    m_saveDialog->setTitle(QStringLiteral("Zapisz rozmowę..."));
    m_saveDialog->setFilters({{QStringLiteral("Tekst niesformatowany (*.txt)"), QStringLiteral("*.txt")},
                              {QStringLiteral("Dowolny plik"), QStringLiteral("*.*")}});
    m_saveDialog->setFilterIndex(1);

    connect(m_saveButton, &QToolButton::clicked, this, &MainWindow::onSaveClicked);
    connect(m_hideTextButton, &QToolButton::clicked, this, &MainWindow::onHideTextClicked);
    connect(m_retortsButton, &QToolButton::clicked, this, [this] { openModally(m_retorts); });
    connect(m_toolsButton, &QToolButton::clicked, this, [this] { openModally(m_tools); });
    m_theme->applyFixed(Themes::Fixed::Domyslny);
}

MainWindow::~MainWindow() = default;

void MainWindow::setAccessoryWindows(QDialog *retorts, QDialog *tools, QDialog *message)
{
    m_retorts = retorts;
    m_tools = tools;
    m_message = message;
}

void MainWindow::buildLayout()
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Czatowik"));
    // A fixed frame with a close box and nothing else.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(680, 515);
    move(199, 161);
    setFont(Fonts::msSansSerif(11));

    m_users = new QListWidget(this);
    m_users->setObjectName(QStringLiteral("usersList"));
    m_users->setGeometry(559, 0, 121, 399);
    m_users->setFocusPolicy(Qt::ClickFocus);
    m_users->setSortingEnabled(false);
    m_users->setUniformItemSizes(true);
    m_users->setItemDelegate(new FixedRowHeight(13, m_users));

    m_usersSeparator = new QFrame(this);
    m_usersSeparator->setObjectName(QStringLiteral("usersSeparator"));
    m_usersSeparator->setGeometry(558, 0, 1, 399);
    m_usersSeparator->setFrameShape(QFrame::VLine);
    m_usersSeparator->setFrameShadow(QFrame::Sunken);
    m_usersSeparator->setAutoFillBackground(true);

    // Read-only, wrapping at the view's width; it lays out only the lines on screen.
    m_conversation = new ConversationView(this);
    m_conversation->setObjectName(QStringLiteral("conversationView"));
    m_conversation->setGeometry(0, 0, 558, 399);
    m_conversation->setFont(Fonts::verdana(13, true));
    m_conversation->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_conversation->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_conversation->setFocusPolicy(Qt::ClickFocus);
    m_conversation->setLines(store::ChatLog::bannerLines());
    // Only the desktop's handler for the address's scheme opens it.
    connect(m_conversation, &ConversationView::linkActivated, this,
            [](const QUrl &url) { ErrorDisplay::guarded([&] { Desktop::openUrl(url); }); });

    // Ctrl+F searches the conversation.
    m_findBar = new FindBar(m_conversation);
    auto *find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, m_findBar, &FindBar::open);

    m_composePanel = new QFrame(this);
    m_composePanel->setObjectName(QStringLiteral("composePanel"));
    m_composePanel->setGeometry(0, 399, 680, 97);
    m_composePanel->setFrameShape(QFrame::Panel);
    m_composePanel->setFrameShadow(QFrame::Raised);
    m_composePanel->setLineWidth(1);
    m_composePanel->setAutoFillBackground(true);

    auto *background = new QLabel(m_composePanel);
    background->setObjectName(QStringLiteral("composeBackground"));
    background->setGeometry(1, 1, 678, 95);

    m_messageLabel = new QLabel(QStringLiteral("Tekst:"), m_composePanel);
    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    m_messageLabel->setGeometry(16, 8, 30, 13);

    m_messageField = new QLineEdit(m_composePanel);
    m_messageField->setObjectName(QStringLiteral("messageField"));
    m_messageField->setGeometry(16, 24, 543, 21);

    m_sendButton = new QPushButton(QStringLiteral("Wyślij !"), m_composePanel);
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    m_sendButton->setGeometry(584, 24, 75, 22);
    m_sendButton->setAutoDefault(false);

    m_optionsGroup = new QGroupBox(QStringLiteral("   Opcje...  "), m_composePanel);
    m_optionsGroup->setObjectName(QStringLiteral("optionsGroup"));
    m_optionsGroup->setGeometry(16, 48, 641, 43);
    m_saveButton =
        makeFlatButton(QStringLiteral("Zapisz rozmowę..."), QStringLiteral("saveButton"), 24, m_optionsGroup);
    m_hideTextButton =
        makeFlatButton(QStringLiteral("Ukryj tekst..."), QStringLiteral("hideTextButton"), 144, m_optionsGroup);
    m_retortsButton =
        makeFlatButton(QStringLiteral("Odzywki..."), QStringLiteral("retortsButton"), 264, m_optionsGroup);
    m_toolsButton = makeFlatButton(QStringLiteral("Dodatki..."), QStringLiteral("toolsButton"), 384, m_optionsGroup);

    m_statusBar = new StatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("statusBar"));
    m_statusBar->setGeometry(0, 496, 680, 19);
    m_statusBar->setAutoFillBackground(true);

    m_sendProgress = new QProgressBar(this);
    m_sendProgress->setObjectName(QStringLiteral("sendProgress"));
    m_sendProgress->setGeometry(528, 498, 150, 16);
    m_sendProgress->raise(); // drawn over the status bar's right end

    QWidget::setTabOrder(m_messageField, m_sendButton);
}

QAction *MainWindow::addMenuItem(QMenu *menu, const QString &caption, const QString &name,
                                 const std::function<void()> &handler)
{
    auto *item = new QAction(caption, this);
    item->setObjectName(name);
    if (handler)
        connect(item, &QAction::triggered, this, handler);
    menu->addAction(item);
    return item;
}

void MainWindow::buildMenu()
{
    m_popupMenu = new QMenu(this);
    m_popupMenu->setObjectName(QStringLiteral("popupMenu"));
    // Pages and the web site: whether the desktop managed to open them is not examined.
    const auto openPage = [](const QString &page) {
        return [page] { ErrorDisplay::guarded([&] { Desktop::openDocument(page); }); };
    };
    addMenuItem(m_popupMenu, QStringLiteral("Pomoc"), QStringLiteral("helpItem"),
                openPage(QStringLiteral("pomoc.htm")));
    addMenuItem(m_popupMenu, QStringLiteral("O Autorze"), QStringLiteral("aboutAuthorItem"),
                [this] { m_infoPanels->showAuthor(); });
    addMenuItem(m_popupMenu, QStringLiteral("O programie"), QStringLiteral("aboutProgramItem"),
                [this] { m_infoPanels->showAbout(); });

    auto *extras = new QMenu(QStringLiteral("Dodatki"), this);
    extras->setObjectName(QStringLiteral("extrasMenu"));
    m_popupMenu->addMenu(extras);
    auto *skins = new QMenu(QStringLiteral("Skórki"), this);
    skins->setObjectName(QStringLiteral("skinsMenu"));
    extras->addMenu(skins);
    auto *colours = new QMenu(QStringLiteral("Kolory"), this);
    colours->setObjectName(QStringLiteral("coloursMenu"));
    extras->addMenu(colours);

    for (const FixedThemeItem &row : FixedThemeItems) {
        if (row.separatorBefore)
            colours->addSeparator()->setObjectName(QLatin1String(row.separatorBefore));
        addMenuItem(colours, QString::fromUtf8(row.caption), QLatin1String(row.name),
                    [this, theme = row.theme] { m_theme->applyFixed(theme); });
    }
    addMenuItem(colours, QStringLiteral("for Ola :)"), QStringLiteral("themeAnimated"), [this] { m_theme->animate(); });

    addMenuItem(extras, QStringLiteral("Reklama"), QStringLiteral("advertItem"),
                openPage(QStringLiteral("Reklama/Reklama.html")));
    addMenuItem(extras, QStringLiteral("Serwis programu"), QStringLiteral("websiteItem"),
                [] { ErrorDisplay::guarded([] { Desktop::openDocument(Settings::webSiteAddress()); }); });
    addMenuItem(extras, QStringLiteral("Napisz do autora"), QStringLiteral("writeToAuthorItem"),
                [this] { openModally(m_message); });
    addMenuItem(extras, QStringLiteral("Historia rozmów..."), QStringLiteral("historyItem"),
                [this] { emit historyRequested(); });
    m_autostartItem = extras->addAction(QStringLiteral("Uruchamiaj po zalogowaniu"));
    m_autostartItem->setObjectName(QStringLiteral("autostartItem"));
    m_autostartItem->setCheckable(true);
    m_autostartItem->setChecked(Autostart::isEnabled());
    connect(m_autostartItem, &QAction::triggered, this, &MainWindow::onAutostartToggled);
    QAction *sound = extras->addAction(QStringLiteral("Dźwięk nowej wiadomości"));
    sound->setObjectName(QStringLiteral("messageSoundItem"));
    sound->setCheckable(true);
    sound->setChecked(Settings::messageSoundEnabled());
    connect(sound, &QAction::triggered, this,
            [](bool on) { ErrorDisplay::guarded([&] { Settings::setMessageSoundEnabled(on); }); });
    m_hideToTrayItem = extras->addAction(QStringLiteral("Zamykaj do zasobnika"));
    m_hideToTrayItem->setObjectName(QStringLiteral("hideToTrayItem"));
    m_hideToTrayItem->setCheckable(true);
    m_hideToTrayItem->setChecked(Settings::closeHidesToTray());
    connect(m_hideToTrayItem, &QAction::triggered, this,
            [](bool on) { ErrorDisplay::guarded([&] { Settings::setCloseHidesToTray(on); }); });

    // The secondary button over the conversation opens the menu centred on the pointer.
    m_conversation->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_conversation, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        ErrorDisplay::guarded([&] {
            const QPoint pointer = m_conversation->viewport()->mapToGlobal(pos);
            m_popupMenu->popup(QPoint(pointer.x() - m_popupMenu->sizeHint().width() / 2, pointer.y()));
        });
    });

    // An error reading the skins is shown and start-up goes on.
    ErrorDisplay::guarded([&] { addSkins(skins); });
}

void MainWindow::addSkins(QMenu *skinsMenu)
{
    // The skins are names only: a missing or broken file leaves blank items, and an error keeps
    // the items added so far without a word, so the window always opens.
    try {
        const store::IniFile skins(QStringLiteral("Skins/Set.skn"));
        for (int key = 0; key < 5; ++key) {
            const QString name = skins.ReadString(QStringLiteral("Skins"), QString::number(key), QString());
            // A separator keeps no text: styles that show a separator's text would draw the "-".
            const bool separator = name == QLatin1String("-");
            QAction *item = addMenuItem(skinsMenu, separator ? QString() : name, QString(), {});
            item->setSeparator(separator);
        }
    } catch (...) {
    }
}

void MainWindow::openModally(QDialog *window)
{
    // Each accessory window lives as long as the program and is only ever shown modally from
    // here; what it returns does not matter to the main window.
    ErrorDisplay::guarded([&] {
        if (window)
            window->exec();
    });
}

void MainWindow::showJoined(const QString &nick, const QString &serverDir)
{
    if (m_marked) {
        setWindowTitle(m_unmarkedCaption);
        m_statusBar->truncatePanels(m_unmarkedPanelCount);
        m_statusBar->setToolTip(QString());
    }
    m_unmarkedCaption = windowTitle();
    m_unmarkedPanelCount = m_statusBar->panelCount();
    setWindowTitle(m_unmarkedCaption + QStringLiteral("  -  ") + nick);
    // Others call us by the nick as the log holds it.
    m_conversation->setCalledName(chat::nickAsShared(nick));
    m_joinedNick = nick;
    m_joinedFolder = serverDir;
    // The next login joins where this one did.
    if (Autostart::isEnabled())
        writeAutostart();
    m_statusBar->setPanelWidth(m_statusBar->addPanel(nick), 100);
    m_statusBar->setPanelWidth(m_statusBar->addPanel(serverDir), 80);
    m_statusBar->addPanel(QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
    m_marked = true;
}

void MainWindow::setTrayAvailable(bool available)
{
    m_hideToTrayItem->setEnabled(available);
    m_hideToTrayItem->setText(available ? QStringLiteral("Zamykaj do zasobnika")
                                        : QStringLiteral("Zamykaj do zasobnika (ten pulpit nie ma zasobnika)"));
}

void MainWindow::onAutostartToggled(bool on)
{
    ErrorDisplay::guarded([&] {
        QString error;
        if (on ? writeAutostart() : Autostart::disable(&error))
            return;
        if (!on)
            ErrorDisplay::show(QStringLiteral("Nie można usunąć wpisu %1: %2").arg(Autostart::entryPath(), error));
        const QSignalBlocker quiet(m_autostartItem);
        m_autostartItem->setChecked(Autostart::isEnabled());
    });
}

bool MainWindow::writeAutostart()
{
    QString error;
    if (Autostart::enable(m_joinedFolder, m_joinedNick, &error))
        return true;
    ErrorDisplay::show(QStringLiteral("Nie można zapisać wpisu %1: %2").arg(Autostart::entryPath(), error));
    return false;
}

void MainWindow::enterChat()
{
    activateWindow();
    m_composer->focusField();
}

void MainWindow::showLines(const chat::ChatLines &lines)
{
    QScrollBar *scroll = m_conversation->verticalScrollBar();
    const bool followingEnd = scroll->value() == scroll->maximum();
    // One append for the whole batch: a joining copy may receive a long conversation at once.
    m_conversation->appendLines(chat::rawTexts(lines));
    // A reader at the end sees the newest line whole; one who scrolled back is left in peace.
    if (followingEnd)
        scroll->setValue(scroll->maximum());
    m_findBar->linesAdded();
    emit linesShown(lines);
}

void MainWindow::showEarlierLines(const chat::ChatLines &lines)
{
    const qsizetype at = m_conversation->earlierLinesEnd();
    m_conversation->insertEarlierLines(chat::rawTexts(lines));
    m_findBar->linesInserted(at, lines.size());
}

void MainWindow::awaitEarlierLines()
{
    if (m_earlierToCome)
        return;
    m_earlierToCome = true;
    m_wholeDescription = m_conversation->accessibleDescription();
    m_conversation->setAccessibleDescription(
        (m_wholeDescription + QStringLiteral(" Początek rozmowy jeszcze się wczytuje.")).trimmed());
}

void MainWindow::earlierLinesComplete()
{
    if (m_earlierToCome)
        m_conversation->setAccessibleDescription(m_wholeDescription);
    m_earlierToCome = false;
    if (const QString fileName = std::exchange(m_saveWhenWhole, {}); !fileName.isEmpty())
        ErrorDisplay::guarded([&] { writeTextLines(fileName, m_conversation->lines()); });
}

void MainWindow::showUsers(const QStringList &users)
{
    // Rebuilt only on a change, so that a selection in the list survives.
    if (users == itemTexts(m_users))
        return;
    m_users->clear();
    m_users->addItems(users);
}

void MainWindow::showJoinNotice(const QString &text)
{
    // The path gives way to the notice, whose whole text is also the bar's tool tip.
    constexpr int pathWidth = 200;
    if (const int path = m_statusBar->panelCount() - 1; path >= m_unmarkedPanelCount + 2)
        m_statusBar->setPanelWidth(path, pathWidth);
    m_statusBar->addPanel(text);
    m_statusBar->setToolTip(text);
}

void MainWindow::reportPollFailure(const QString &text)
{
    // The chat object reports a lasting failure once; a report is not stacked on an open one.
    if (m_reporting)
        return;
    const QScopedValueRollback busy(m_reporting, true);
    ErrorDisplay::show(text);
}

void MainWindow::followDesktopPalette()
{
    m_theme->paintAll();
    m_infoPanels->paintColours();
}

void MainWindow::onSaveClicked()
{
    ErrorDisplay::guarded([&] {
        if (!m_saveDialog->execute())
            return;
        QString fileName = m_saveDialog->fileName();
        // A name that already ends in ".txt" keeps it; it is not doubled.
        if (m_saveDialog->filterIndex() == 1 && !fileName.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive)) {
            fileName += QLatin1String(".txt");
            m_saveDialog->setFileName(fileName);
        }
        // Never half a conversation: the beginning of a long one may still be on its way.
        if (m_earlierToCome)
            m_saveWhenWhole = fileName;
        else
            writeTextLines(fileName, m_conversation->lines());
    });
}

void MainWindow::onHideTextClicked()
{
    ErrorDisplay::guarded([&] {
        m_hideTextButton->setText(m_theme->hideOrShowText() ? QStringLiteral("Pokaż tekst...")
                                                            : QStringLiteral("Ukryj tekst..."));
    });
}

void MainWindow::closeForGood()
{
    m_closingForGood = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Hidden to the tray, the chat goes on; leaving is the tray's, or the session's end.
    if (m_trayShown && !m_closingForGood && Settings::closeHidesToTray()) {
        event->ignore();
        hide();
        return;
    }
    // Leaving stops the polls too: once out of the chat, a poll could only report the files that
    // leaving removed. A share that does not answer holds the close up for a few seconds at most.
    emit closing();
    event->accept();
    // The main window's close ends the program, even with another window still open.
    QCoreApplication::quit();
}
