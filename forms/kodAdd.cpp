#include "forms/kodAdd.h"

#include "platform/Launcher.h"
#include "widgets/ErrorDisplay.h"

#include <QGroupBox>
#include <QLabel>
#include <QToolButton>

TfmAdd *fmAdd = nullptr;

TfmAdd::TfmAdd(QWidget *parent) : AccessoryDialog(parent, QStringLiteral("fmAdd"), QSize(286, 328))
{
    fmAdd = this;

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
    SpeedButton1 = makeButton(GroupBox1, QStringLiteral("SpeedButton1"), QStringLiteral("Kalkulator"),
                              toolAt(0, 0), &TfmAdd::SpeedButton1Click);
    SpeedButton2 = makeButton(GroupBox1, QStringLiteral("SpeedButton2"), QStringLiteral("Notatnik"),
                              toolAt(0, 1), &TfmAdd::SpeedButton2Click);
    SpeedButton3 = makeButton(GroupBox1, QStringLiteral("SpeedButton3"), QStringLiteral("Odtwarzacz CD"),
                              toolAt(0, 2), &TfmAdd::SpeedButton3Click);
    SpeedButton4 = makeButton(GroupBox1, QStringLiteral("SpeedButton4"), QStringLiteral("Telefon"),
                              toolAt(0, 3), &TfmAdd::SpeedButton4Click);
    SpeedButton5 = makeButton(GroupBox1, QStringLiteral("SpeedButton5"), QStringLiteral("Paint"),
                              toolAt(0, 4), &TfmAdd::SpeedButton5Click);
    SpeedButton6 = makeButton(GroupBox1, QStringLiteral("SpeedButton6"), QStringLiteral("Skandisk"),
                              toolAt(0, 5), &TfmAdd::SpeedButton6Click);
    SpeedButton7 = makeButton(GroupBox1, QStringLiteral("SpeedButton7"), QStringLiteral("Defragmentacja"),
                              toolAt(1, 0), &TfmAdd::SpeedButton7Click);
    SpeedButton8 = makeButton(GroupBox1, QStringLiteral("SpeedButton8"), QStringLiteral("Porządkowanie dysku"),
                              toolAt(1, 1), &TfmAdd::SpeedButton8Click);
    SpeedButton9 = makeButton(GroupBox1, QStringLiteral("SpeedButton9"), QStringLiteral("Mixer"),
                              toolAt(1, 2), &TfmAdd::SpeedButton9Click);
    SpeedButton10 = makeButton(GroupBox1, QStringLiteral("SpeedButton10"), QStringLiteral("Tablica znaków"),
                              toolAt(1, 3), &TfmAdd::SpeedButton10Click);
    SpeedButton11 = makeButton(GroupBox1, QStringLiteral("SpeedButton11"), QStringLiteral("Eksplorator"),
                              toolAt(1, 4), &TfmAdd::SpeedButton11Click);
    SpeedButton12 = makeButton(GroupBox1, QStringLiteral("SpeedButton12"), QStringLiteral("Podgląd schowka"),
                              toolAt(1, 5), &TfmAdd::SpeedButton12Click);
    SpeedButton13 = makeButton(this, QStringLiteral("SpeedButton13"), QStringLiteral("Zamknij"),
                              QRect(83, 296, 121, 22), &TfmAdd::SpeedButton13Click);
}

TfmAdd::~TfmAdd()
{
    if (fmAdd == this)
        fmAdd = nullptr;
}

QToolButton *TfmAdd::makeButton(QWidget *container, const QString &name, const QString &caption, QRect geometry, void (TfmAdd::*handler)())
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

void TfmAdd::startTool(const QString &commandLine)
{
    ErrorDisplay::guarded([&] { Launcher::start(commandLine); });
}

void TfmAdd::SpeedButton1Click() { startTool(QStringLiteral("Calc.exe")); }
void TfmAdd::SpeedButton2Click() { startTool(QStringLiteral("Notepad.exe")); }
void TfmAdd::SpeedButton3Click() { startTool(QStringLiteral("cdplayer.exe")); }
void TfmAdd::SpeedButton4Click() { startTool(QStringLiteral("Dialer.exe")); }

void TfmAdd::SpeedButton5Click()
{
    ErrorDisplay::guarded([&] { Launcher::start(Launcher::paintCommandLine(Launcher::windowsDirectory())); });
}

void TfmAdd::SpeedButton6Click() { startTool(QStringLiteral("Scandskw.exe")); }
void TfmAdd::SpeedButton7Click() { startTool(QStringLiteral("defrag.exe")); }
void TfmAdd::SpeedButton8Click() { startTool(QStringLiteral("Cleanmgr.exe")); }
void TfmAdd::SpeedButton9Click() { startTool(QStringLiteral("Sndvol32.exe")); }
void TfmAdd::SpeedButton10Click() { startTool(QStringLiteral("Charmap.exe")); }
void TfmAdd::SpeedButton11Click() { startTool(QStringLiteral("Explorer.exe")); }
void TfmAdd::SpeedButton12Click() { startTool(QStringLiteral("Clipbrd.exe")); }

void TfmAdd::SpeedButton13Click()
{
    ErrorDisplay::guarded([&] { reject(); });
}
