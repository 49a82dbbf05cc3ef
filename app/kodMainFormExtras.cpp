// The conversation window's extras: saving and hiding the conversation, colour themes, the popup
// menu with its two information panels and pages, and the skins list.
#include "app/kodMainForm.h"

#include "platform/Desktop.h"
#include "platform/Settings.h"
#include "store/IniFile.h"
#include "widgets/ConversationView.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/SaveDialog.h"
#include "widgets/StatusBar.h"
#include "widgets/Themes.h"
#include "widgets/Timer.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QThread>
#include <QToolButton>

#include <functional>
#include <initializer_list>
#include <utility>

namespace {

constexpr int kPanelLeft = 187;
constexpr int kPanelWidth = 254;
constexpr int kGrowthSteps = 256;

// Named colours follow the desktop: when its palette changes, every stored colour is painted anew.
// Watching the application object costs a type test per event and nothing more.
class PaletteFollower : public QObject {
public:
    PaletteFollower(QObject *parent, std::function<void()> repaint) : QObject(parent), m_repaint(std::move(repaint)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Widgets hear of the change too, through the same filter: once is enough.
        if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance())
            m_repaint();
        return false;
    }

private:
    std::function<void()> m_repaint;
};

void setRoles(QWidget *widget, std::initializer_list<std::pair<QPalette::ColorRole, QColor>> roles)
{
    if (!widget)
        return;
    QPalette palette = widget->palette();
    for (const auto &[role, colour] : roles)
        palette.setColor(role, colour);
    widget->setPalette(palette);
}

QColor resolved(const Colour &colour) { return colour.resolve(QGuiApplication::palette()); }

QLabel *addLabel(QWidget *panel, const QString &text, int left, int top)
{
    auto *label = new QLabel(panel);
    label->setTextFormat(Qt::PlainText); // texts from the settings are shown as typed, never as markup
    label->setText(text);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QFrame *makePanel(QWidget *parent, int top, int height)
{
    auto *panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    panel->setAutoFillBackground(true);
    panel->setGeometry(kPanelLeft, top, kPanelWidth, height);
    panel->hide();
    return panel;
}

} // namespace

void TMainForm::buildExtras()
{
    buildMenu();
    buildPanels();

    Save = new SaveDialog(this);
    Save->setObjectName(QStringLiteral("Save"));
    Save->setTitle(QStringLiteral("Zapisz rozmowę..."));
    Save->setFilters({{QStringLiteral("Tekst niesformatowany (*.txt)"), QStringLiteral("*.txt")},
                      {QStringLiteral("Dowolny plik"), QStringLiteral("*.*")}});
    Save->setFilterIndex(1);

    // The hide timers About and Author are wired by the constructor.
    connect(SpeedButton1, &QToolButton::clicked, this, &TMainForm::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TMainForm::SpeedButton2Click);

    // The application object hears of every change of the desktop's palette, shown windows or not.
    qApp->installEventFilter(new PaletteFollower(this, [this] { paintAllColours(); }));
    applyTheme(Themes::fixed(Themes::Fixed::Domyslny));
}

QAction *TMainForm::addMenuItem(QMenu *menu, const QString &caption, void (TMainForm::*handler)())
{
    auto *item = new QAction(caption, this);
    if (handler)
        connect(item, &QAction::triggered, this, handler);
    menu->addAction(item);
    return item;
}

void TMainForm::buildMenu()
{
    Menu = new QMenu(this);
    Pomoc1 = addMenuItem(Menu, QStringLiteral("Pomoc"), &TMainForm::Pomoc1Click);
    OAutorze1 = addMenuItem(Menu, QStringLiteral("O Autorze"), &TMainForm::OAutorze1Click);
    Oprogramie1 = addMenuItem(Menu, QStringLiteral("O programie"), &TMainForm::Oprogramie1Click);

    Dodatki1 = new QMenu(QStringLiteral("Dodatki"), this);
    Menu->addMenu(Dodatki1);
    Skrki1 = new QMenu(QStringLiteral("Skórki"), this);
    Dodatki1->addMenu(Skrki1);
    Kolory1 = new QMenu(QStringLiteral("Kolory"), this);
    Dodatki1->addMenu(Kolory1);

    for (const FixedThemeItem &row : fixedThemeItems()) {
        if (row.separatorBefore)
            this->*row.separatorBefore = Kolory1->addSeparator();
        this->*row.item = addMenuItem(Kolory1, QString::fromUtf8(row.caption), row.handler);
    }
    forOla1 = addMenuItem(Kolory1, QStringLiteral("for Ola :)"), &TMainForm::forOla1Click);

    Reklama1 = addMenuItem(Dodatki1, QStringLiteral("Reklama"), &TMainForm::Reklama1Click);
    Serwisprogramu1 = addMenuItem(Dodatki1, QStringLiteral("Serwis programu"), &TMainForm::Serwisprogramu1Click);
    Napiszdoautora1 = addMenuItem(Dodatki1, QStringLiteral("Napisz do autora"), &TMainForm::Napiszdoautora1Click);
    nameMenuObjects();

    // The secondary button over the conversation opens the menu centred on the pointer.
    Dialog->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Dialog, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        ErrorDisplay::guarded([&] {
            const QPoint pointer = Dialog->viewport()->mapToGlobal(pos);
            Menu->popup(QPoint(pointer.x() - Menu->sizeHint().width() / 2, pointer.y()));
        });
    });
}

// Each menu object is named as the layout names it, so that it can be found from outside.
void TMainForm::nameMenuObjects()
{
    const std::pair<QObject *, const char *> names[] = {
        {Menu, "Menu"},
        {Pomoc1, "Pomoc1"},
        {OAutorze1, "OAutorze1"},
        {Oprogramie1, "Oprogramie1"},
        {Dodatki1, "Dodatki1"},
        {Skrki1, "Skrki1"},
        {Kolory1, "Kolory1"},
        {Domylny1, "Domylny1"},
        {N4, "N4"},
        {Wiosna1, "Wiosna1"},
        {Lato1, "Lato1"},
        {Jesie1, "Jesie1"},
        {Zima1, "Zima1"},
        {N1, "N1"},
        {Wesoy1, "Wesoy1"},
        {Dziecicy1, "Dziecicy1"},
        {Rolinny1, "Rolinny1"},
        {echniczny1, "echniczny1"},
        {N2, "N2"},
        {N3, "N3"},
        {forOla1, "forOla1"},
        {Reklama1, "Reklama1"},
        {Serwisprogramu1, "Serwisprogramu1"},
        {Napiszdoautora1, "Napiszdoautora1"},
    };
    for (const auto &[object, name] : names)
        if (object)
            object->setObjectName(QLatin1String(name));
}

void TMainForm::buildPanels()
{
    Panel2 = makePanel(this, 210, 103);
    setRoles(Panel2, {{QPalette::Window, resolved(Colours::clWhite)}});
    addLabel(Panel2, QStringLiteral("Autorem programu jest:"), 8, 8);
    addLabel(Panel2, Settings::authorName(), 16, 24);
    addLabel(Panel2, Settings::authorRole(), 16, 40);
    addLabel(Panel2, QStringLiteral("Kontakt ze mną na mejla:"), 16, 64);
    addLabel(Panel2, Settings::authorEmail(), 16, 80);

    Panel2->setObjectName(QStringLiteral("Panel2"));

    Panel3 = makePanel(this, 96, 105);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    setRoles(Panel3, {{QPalette::Window, resolved(Colours::clCaptionText)}});
    addLabel(Panel3, QStringLiteral("O programie:"), 8, 8);
    auto *about = new QLabel(QString(), Panel3);
    about->setGeometry(16, 24, 216, 65);
    about->setWordWrap(true);
    about->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// --- colours ---

void TMainForm::setColour(Target target, const Colour &value)
{
    m_colours[static_cast<int>(target)] = value;
    paintColour(target);
}

void TMainForm::paintColour(Target target)
{
    const QColor colour = resolved(this->colour(target));
    switch (target) {
    case Target::UsersBg:
        setRoles(Users, {{QPalette::Base, colour}});
        break;
    case Target::UsersText:
        setRoles(Users, {{QPalette::Text, colour}});
        break;
    case Target::DialogBg:
        setRoles(Dialog, {{QPalette::Base, colour}});
        setRoles(Dialog->viewport(), {{QPalette::Base, colour}});
        break;
    case Target::DialogText:
        setRoles(Dialog, {{QPalette::Text, colour}});
        setRoles(Dialog->viewport(), {{QPalette::Text, colour}});
        break;
    case Target::TekstBg:
        setRoles(Tekst, {{QPalette::Base, colour}});
        break;
    case Target::TekstText:
        setRoles(Tekst, {{QPalette::Text, colour}});
        break;
    case Target::Panel1Bg:
        Panel1->setAutoFillBackground(true);
        for (QWidget *widget : std::initializer_list<QWidget *>{Panel1, Label1, GroupBox1})
            setRoles(widget, {{QPalette::Window, colour}});
        break;
    case Target::WindowBg: {
        setRoles(this, {{QPalette::Window, colour}});
        // Only the window's own face takes the theme: the status bar, the separator, the scroll
        // bars and the progress bar keep the desktop's colours.
        const QColor buttonFace = resolved(Colours::clBtnFace);
        for (QWidget *widget : std::initializer_list<QWidget *>{Info, Panel4, Users, Dialog, Bajer1})
            setRoles(widget, {{QPalette::Window, buttonFace}});
        Info->setAutoFillBackground(true);
        Panel4->setAutoFillBackground(true);
        break;
    }
    }
}

void TMainForm::paintAllColours()
{
    for (int target = 0; target < int(m_colours.size()); ++target)
        paintColour(static_cast<Target>(target));
    setRoles(Panel3, {{QPalette::Window, resolved(Colours::clCaptionText)}});
}

void TMainForm::applyTheme(const std::array<Colour, 8> &colours)
{
    for (int target = 0; target < int(colours.size()); ++target)
        setColour(static_cast<Target>(target), colours[target]);
}

// The fixed themes' menu items, in menu order, with the separators that precede them: the one
// place that says which item applies which theme.
const std::array<TMainForm::FixedThemeItem, 10> &TMainForm::fixedThemeItems()
{
    using F = Themes::Fixed;
    static const std::array<FixedThemeItem, 10> rows{{
        {&TMainForm::Domylny1, nullptr, "Domyślny", &TMainForm::Domylny1Click, F::Domyslny},
        {&TMainForm::Wiosna1, &TMainForm::N4, "Wiosna", &TMainForm::Wiosna1Click, F::Wiosna},
        {&TMainForm::Lato1, nullptr, "Lato", &TMainForm::Lato1Click, F::Lato},
        {&TMainForm::Jesie1, nullptr, "Jesień", &TMainForm::Jesie1Click, F::Jesien},
        {&TMainForm::Zima1, nullptr, "Zima", &TMainForm::Zima1Click, F::Zima},
        {&TMainForm::Wesoy1, &TMainForm::N1, "Wesoły", &TMainForm::Wesoy1Click, F::Wesoly},
        {&TMainForm::Dziecicy1, nullptr, "Dziecięcy", &TMainForm::Dziecicy1Click, F::Dzieciecy},
        {&TMainForm::Rolinny1, nullptr, "Roślinny", &TMainForm::Rolinny1Click, F::Roslinny},
        {&TMainForm::echniczny1, nullptr, "Techniczny", &TMainForm::echniczny1Click, F::Techniczny},
        {&TMainForm::N3, &TMainForm::N2, "Metal", &TMainForm::N3Click, F::Metal},
    }};
    return rows;
}

void TMainForm::applyFixedTheme(QAction *TMainForm::*item)
{
    ErrorDisplay::guarded([&] {
        for (const FixedThemeItem &row : fixedThemeItems()) {
            if (row.item == item)
                applyTheme(Themes::fixed(row.theme));
        }
    });
}

void TMainForm::Domylny1Click() { applyFixedTheme(&TMainForm::Domylny1); }
void TMainForm::Wiosna1Click() { applyFixedTheme(&TMainForm::Wiosna1); }
void TMainForm::Lato1Click() { applyFixedTheme(&TMainForm::Lato1); }
void TMainForm::Jesie1Click() { applyFixedTheme(&TMainForm::Jesie1); }
void TMainForm::Zima1Click() { applyFixedTheme(&TMainForm::Zima1); }
void TMainForm::Wesoy1Click() { applyFixedTheme(&TMainForm::Wesoy1); }
void TMainForm::Dziecicy1Click() { applyFixedTheme(&TMainForm::Dziecicy1); }
void TMainForm::Rolinny1Click() { applyFixedTheme(&TMainForm::Rolinny1); }
void TMainForm::echniczny1Click() { applyFixedTheme(&TMainForm::echniczny1); }
void TMainForm::N3Click() { applyFixedTheme(&TMainForm::N3); }

void TMainForm::forOla1Click()
{
    ErrorDisplay::guarded([&] {
        // Events are dispatched in every pass, so a second choice runs a whole animation inside
        // this one; each run keeps its own pass number and both end on the same colours.
        const QPointer<TMainForm> alive(this);
        for (int pass = 0; pass < Themes::AnimationPasses; ++pass) {
            QApplication::processEvents();
            if (!alive)
                return;
            repaint();
            applyTheme(Themes::animationPass(pass));
            QThread::msleep(5);
        }
        QApplication::processEvents();
        if (alive)
            repaint();
    });
}

// --- saving and hiding the conversation ---

QStringList TMainForm::conversationLines() const { return Dialog->lines(); }

void TMainForm::SpeedButton1Click()
{
    ErrorDisplay::guarded([&] {
        if (!Save->execute())
            return;
        QString fileName = Save->fileName();
        // A name that already ends in ".txt" keeps it; it is not doubled.
        if (Save->filterIndex() == 1 && !fileName.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive)) {
            fileName += QLatin1String(".txt");
            Save->setFileName(fileName);
        }
        writeTextLines(fileName, conversationLines());
    });
}

void TMainForm::SpeedButton2Click()
{
    ErrorDisplay::guarded([&] {
        // Hidden means the background has the text's colour, compared as stored values.
        if (colour(Target::DialogBg) != colour(Target::DialogText)) {
            m_savedBackground = colour(Target::DialogBg);
            SpeedButton2->setText(QStringLiteral("Pokaż tekst..."));
            setColour(Target::DialogBg, colour(Target::DialogText));
        } else {
            SpeedButton2->setText(QStringLiteral("Ukryj tekst..."));
            setColour(Target::DialogBg, m_savedBackground);
        }
    });
}

// --- information panels ---

void TMainForm::popUpPanel(QFrame *panel, Timer *hideTimer)
{
    // The hide timer counts from the first choice: a second one during the five seconds replays
    // the growth without restarting it.
    hideTimer->setEnabled(true);
    panel->show();
    panel->raise();
    repaint();
    const QPointer<TMainForm> alive(this);
    for (int step = 0; step < kGrowthSteps; ++step) {
        QApplication::processEvents();
        if (!alive)
            return;
        repaint();
        if (step < 255)
            panel->resize(step, panel->height());
        if (step < 103)
            panel->resize(panel->width(), step);
    }
}

void TMainForm::OAutorze1Click()
{
    ErrorDisplay::guarded([&] { popUpPanel(Panel2, Author); });
}

void TMainForm::Oprogramie1Click()
{
    ErrorDisplay::guarded([&] { popUpPanel(Panel3, About); });
}

void TMainForm::AuthorTimer()
{
    ErrorDisplay::guarded([&] {
        Panel2->hide();
        Author->setEnabled(false);
    });
}

void TMainForm::AboutTimer()
{
    ErrorDisplay::guarded([&] {
        Panel3->hide();
        About->setEnabled(false);
    });
}

// --- pages and the web site; whether the desktop managed to open them is not examined ---

void TMainForm::Pomoc1Click()
{
    ErrorDisplay::guarded([&] { Desktop::openDocument(QStringLiteral("pomoc.htm")); });
}

void TMainForm::Reklama1Click()
{
    ErrorDisplay::guarded([&] { Desktop::openDocument(QStringLiteral("Reklama/Reklama.html")); });
}

void TMainForm::Serwisprogramu1Click()
{
    ErrorDisplay::guarded([&] { Desktop::openDocument(Settings::webSiteAddress()); });
}

// --- skins list ---

void TMainForm::FormCreate()
{
    // The skins are names only: a missing or broken file leaves blank items, and an error keeps
    // the items added so far without a word, so the window always opens.
    try {
        const store::IniFile skins(QStringLiteral("Skins/Set.skn"));
        for (int key = 0; key < 5; ++key) {
            const QString name = skins.ReadString(QStringLiteral("Skins"), QString::number(key), QString());
            // A separator keeps no text: styles that show a separator's text would draw the "-".
            const bool separator = name == QLatin1String("-");
            QAction *item = addMenuItem(Skrki1, separator ? QString() : name, nullptr);
            item->setSeparator(separator);
        }
    } catch (...) {
    }
}
