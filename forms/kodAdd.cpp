/*
 * Lays out a fixed grid of buttons from one table and starts the matching program on a click. The
 * constructor reads names and captions from tools() and binds each button to its row number;
 * startTool() later uses that number to fetch the command line from the same table. Work done on a
 * click runs inside ErrorDisplay::guarded.
 */
#include "forms/kodAdd.h"

#include "platform/Launcher.h"
#include "widgets/ErrorDisplay.h"

#include <QGroupBox>
#include <QLabel>
#include <QToolButton>

#include <array>

TfmAdd::TfmAdd(QWidget *parent) : AccessoryDialog(parent, QStringLiteral("fmAdd"), QSize(286, 328))
{
    setObjectName(QStringLiteral("toolsWindow"));

    auto *intro =
        new QLabel(QStringLiteral("Kalkulator, notatnik, cdplayer, telefon, paint, skandisk, telnet, Mixer itp... "
                                  "Czyli szybki dostęp do większości przydatnych aplikacji. "),
                   this);
    intro->setObjectName(QStringLiteral("introLabel"));
    intro->setWordWrap(true);
    intro->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    intro->setGeometry(8, 8, 258, 39);

    auto *group = new QGroupBox(QStringLiteral("Szybki dostęp..."), this);
    group->setObjectName(QStringLiteral("toolsGroup"));
    group->setGeometry(8, 64, 273, 217);

    // Maps a cell to a rectangle inside the group box: tool 7 is column 1, row 1, giving x 144 and
    // y 24 + 32 = 56.
    const auto toolAt = [](int column, int row) { return QRect(column == 0 ? 16 : 144, 24 + 32 * row, 113, 22); };
    // Six tools fill a column. The grid has just two: a thirteenth row would get column 2, which
    // toolAt also puts at x 144, on top of tool 6.
    for (int i = 0; i < int(tools().size()); ++i) {
        const Tool &tool = tools()[i];
        QToolButton *button =
            makeButton(group, QLatin1String(tool.name), QString::fromUtf8(tool.caption), toolAt(i / 6, i % 6));
        // The number is captured by value, because `i` changes with the loop and is gone by the
        // time of the click.
        connect(button, &QToolButton::clicked, this, [i] { startTool(i); });
    }
    QToolButton *close =
        makeButton(this, QStringLiteral("closeButton"), QStringLiteral("Zamknij"), QRect(83, 296, 121, 22));
    connect(close, &QToolButton::clicked, this, [this] { ErrorDisplay::guarded([&] { reject(); }); });
}

TfmAdd::~TfmAdd() = default;

// The container owns the new button and is the origin of its geometry: the group box for the
// tools, the window itself for the closing button. Connecting the click is left to the caller.
QToolButton *TfmAdd::makeButton(QWidget *container, const QString &name, const QString &caption, QRect geometry)
{
    // Flat and never focused: the window is worked with the mouse.
    auto *button = new QToolButton(container);
    button->setObjectName(name);
    button->setText(caption);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(geometry);
    return button;
}

// The twelve tools in button order (down the first column, then the second): the one place that
// says which button starts what. An empty command line stands for Paint, whose path is worked out
// from the system folder at the moment of the click.
const std::array<TfmAdd::Tool, 12> &TfmAdd::tools()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Moving a row moves its button as well.
    static const std::array<Tool, 12> rows{{
        {"calculatorButton", "Kalkulator", "Calc.exe"},
        {"notepadButton", "Notatnik", "Notepad.exe"},
        {"cdPlayerButton", "Odtwarzacz CD", "cdplayer.exe"},
        {"phoneButton", "Telefon", "Dialer.exe"},
        {"paintButton", "Paint", ""},
        {"diskCheckButton", "Skandisk", "Scandskw.exe"},
        {"defragmentButton", "Defragmentacja", "defrag.exe"},
        {"diskCleanupButton", "Porządkowanie dysku", "Cleanmgr.exe"},
        {"mixerButton", "Mixer", "Sndvol32.exe"},
        {"characterMapButton", "Tablica znaków", "Charmap.exe"},
        {"fileManagerButton", "Eksplorator", "Explorer.exe"},
        {"clipboardButton", "Podgląd schowka", "Clipbrd.exe"},
    }};
    return rows;
}

// The index must be within the table, 0 to 11, as the lookup does not check it.
void TfmAdd::startTool(int index)
{
    ErrorDisplay::guarded([&] {
        const QString commandLine = QString::fromLatin1(tools()[index].commandLine);
        Launcher::start(commandLine.isEmpty() ? Launcher::paintCommandLine(Launcher::windowsDirectory()) : commandLine);
    });
}
