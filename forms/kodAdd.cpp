#include "forms/kodAdd.h"

#include "platform/Launcher.h"
#include "widgets/ErrorDisplay.h"

#include <QGroupBox>
#include <QLabel>
#include <QToolButton>

#include <array>

TfmAdd::TfmAdd(QWidget *parent) : AccessoryDialog(parent, QStringLiteral("fmAdd"), QSize(286, 328))
{
    setObjectName(QStringLiteral("fmAdd"));

    Label1 = new QLabel(QStringLiteral("Kalkulator, notatnik, cdplayer, telefon, paint, skandisk, telnet, Mixer itp... "
                                       "Czyli szybki dostęp do większości przydatnych aplikacji. "),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setGeometry(8, 8, 258, 39);

    GroupBox1 = new QGroupBox(QStringLiteral("Szybki dostęp..."), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 64, 273, 217);

    const auto toolAt = [](int column, int row) { return QRect(column == 0 ? 16 : 144, 24 + 32 * row, 113, 22); };
    for (int i = 0; i < int(tools().size()); ++i) {
        const Tool &tool = tools()[i];
        this->*tool.button = makeButton(GroupBox1, QStringLiteral("SpeedButton%1").arg(i + 1),
                                        QString::fromUtf8(tool.caption), toolAt(i / 6, i % 6), tool.handler);
    }
    SpeedButton13 = makeButton(this, QStringLiteral("SpeedButton13"), QStringLiteral("Zamknij"),
                               QRect(83, 296, 121, 22), &TfmAdd::SpeedButton13Click);
}

TfmAdd::~TfmAdd() = default;

QToolButton *TfmAdd::makeButton(QWidget *container, const QString &name, const QString &caption, QRect geometry,
                                void (TfmAdd::*handler)())
{
    // Flat and never focused: the window is worked with the mouse.
    auto *button = new QToolButton(container);
    button->setObjectName(name);
    button->setText(caption);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(geometry);
    connect(button, &QToolButton::clicked, this, handler);
    return button;
}

// The twelve tools in button order (down the first column, then the second): the one place that
// says which button starts what. An empty command line stands for Paint, whose path is worked out
// from the system folder at the moment of the click.
const std::array<TfmAdd::Tool, 12> &TfmAdd::tools()
{
    static const std::array<Tool, 12> rows{{
        {&TfmAdd::SpeedButton1, "Kalkulator", &TfmAdd::SpeedButton1Click, "Calc.exe"},
        {&TfmAdd::SpeedButton2, "Notatnik", &TfmAdd::SpeedButton2Click, "Notepad.exe"},
        {&TfmAdd::SpeedButton3, "Odtwarzacz CD", &TfmAdd::SpeedButton3Click, "cdplayer.exe"},
        {&TfmAdd::SpeedButton4, "Telefon", &TfmAdd::SpeedButton4Click, "Dialer.exe"},
        {&TfmAdd::SpeedButton5, "Paint", &TfmAdd::SpeedButton5Click, ""},
        {&TfmAdd::SpeedButton6, "Skandisk", &TfmAdd::SpeedButton6Click, "Scandskw.exe"},
        {&TfmAdd::SpeedButton7, "Defragmentacja", &TfmAdd::SpeedButton7Click, "defrag.exe"},
        {&TfmAdd::SpeedButton8, "Porządkowanie dysku", &TfmAdd::SpeedButton8Click, "Cleanmgr.exe"},
        {&TfmAdd::SpeedButton9, "Mixer", &TfmAdd::SpeedButton9Click, "Sndvol32.exe"},
        {&TfmAdd::SpeedButton10, "Tablica znaków", &TfmAdd::SpeedButton10Click, "Charmap.exe"},
        {&TfmAdd::SpeedButton11, "Eksplorator", &TfmAdd::SpeedButton11Click, "Explorer.exe"},
        {&TfmAdd::SpeedButton12, "Podgląd schowka", &TfmAdd::SpeedButton12Click, "Clipbrd.exe"},
    }};
    return rows;
}

void TfmAdd::startTool(int index)
{
    ErrorDisplay::guarded([&] {
        const QString commandLine = QString::fromLatin1(tools()[index].commandLine);
        Launcher::start(commandLine.isEmpty() ? Launcher::paintCommandLine(Launcher::windowsDirectory()) : commandLine);
    });
}

void TfmAdd::SpeedButton1Click() { startTool(0); }
void TfmAdd::SpeedButton2Click() { startTool(1); }
void TfmAdd::SpeedButton3Click() { startTool(2); }
void TfmAdd::SpeedButton4Click() { startTool(3); }
void TfmAdd::SpeedButton5Click() { startTool(4); }
void TfmAdd::SpeedButton6Click() { startTool(5); }
void TfmAdd::SpeedButton7Click() { startTool(6); }
void TfmAdd::SpeedButton8Click() { startTool(7); }
void TfmAdd::SpeedButton9Click() { startTool(8); }
void TfmAdd::SpeedButton10Click() { startTool(9); }
void TfmAdd::SpeedButton11Click() { startTool(10); }
void TfmAdd::SpeedButton12Click() { startTool(11); }

void TfmAdd::SpeedButton13Click()
{
    ErrorDisplay::guarded([&] { reject(); });
}
