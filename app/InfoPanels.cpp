/*
 * Builds two hidden panels over the window, one on the author and one on the program, and pops
 * them up with a growing animation. showAuthor() and showAbout() both go through popUp(), which
 * switches on the panel's timer and then enlarges the panel step by step while events keep
 * running. The timer's timeout leads to hide(), which also switches the timer off.
 */
#include "app/InfoPanels.h"

#include "platform/Settings.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/Palette.h"
#include "widgets/Timer.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPointer>

namespace {

constexpr int PanelLeft = 187;
constexpr int PanelWidth = 254;
constexpr int GrowthSteps = 256;
constexpr int ShownMs = 5000;

QLabel *addLabel(QWidget *panel, const QString &text, int left, int top)
{
    auto *label = new QLabel(panel);
    label->setTextFormat(Qt::PlainText); // texts from the settings are shown as typed, never as markup
    label->setText(text);
    label->move(left, top);
    label->adjustSize();
    return label;
}

// Created hidden at its final place; popUp() later changes only the size, so the top left corner
// stays fixed.
QFrame *makePanel(QWidget *parent, const QString &name, int top, int height)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    panel->setAutoFillBackground(true);
    panel->setGeometry(PanelLeft, top, PanelWidth, height);
    panel->hide();
    return panel;
}

} // namespace

InfoPanels::InfoPanels(QWidget *window)
    : QObject(window), m_window(window), m_authorPanel(makePanel(window, QStringLiteral("authorPanel"), 210, 103)),
      m_aboutPanel(makePanel(window, QStringLiteral("aboutPanel"), 96, 105)), m_authorTimer(new Timer(ShownMs, this)),
      m_aboutTimer(new Timer(ShownMs, this))
{
    Palette::setRoles(m_authorPanel, {{QPalette::Window, Palette::resolved(Colours::clWhite)}});
    addLabel(m_authorPanel, QStringLiteral("Autorem programu jest:"), 8, 8);
    addLabel(m_authorPanel, Settings::authorName(), 16, 24);
    addLabel(m_authorPanel, Settings::authorRole(), 16, 40);
    addLabel(m_authorPanel, QStringLiteral("Kontakt ze mną na mejla:"), 16, 64);
    addLabel(m_authorPanel, Settings::authorEmail(), 16, 80);

    addLabel(m_aboutPanel, QStringLiteral("O programie:"), 8, 8);
    auto *about = new QLabel(QString(), m_aboutPanel);
    about->setGeometry(16, 24, 216, 65);
    about->setWordWrap(true);
    about->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    paintColours();

    m_authorTimer->setObjectName(QStringLiteral("authorTimer"));
    m_aboutTimer->setObjectName(QStringLiteral("aboutTimer"));
    connect(m_authorTimer, &QTimer::timeout, this, [this] { hide(m_authorPanel, m_authorTimer); });
    connect(m_aboutTimer, &QTimer::timeout, this, [this] { hide(m_aboutPanel, m_aboutTimer); });
}

void InfoPanels::paintColours()
{
    Palette::setRoles(m_aboutPanel, {{QPalette::Window, Palette::resolved(Colours::clCaptionText)}});
}

void InfoPanels::showAuthor()
{
    ErrorDisplay::guarded([&] { popUp(m_authorPanel, m_authorTimer); });
}

void InfoPanels::showAbout()
{
    ErrorDisplay::guarded([&] { popUp(m_aboutPanel, m_aboutTimer); });
}

void InfoPanels::popUp(QFrame *panel, Timer *hideTimer)
{
    // The hide timer counts from the first choice: a second one during the five seconds replays
    // the growth without restarting it.
    hideTimer->setEnabled(true);
    panel->show();
    panel->raise();
    m_window->repaint();
    // Events handled inside the loop may destroy this object along with its window; the guarded
    // pointer tells, before any member is touched again.
    const QPointer<InfoPanels> alive(this);
    for (int step = 0; step < GrowthSteps; ++step) {
        // Keeps the program responsive during the growth, so timeouts and further menu choices can
        // run in the middle of this loop.
        QApplication::processEvents();
        if (!alive)
            return;
        m_window->repaint();
        // Width goes from 0 to 254, which is PanelWidth. Height stops at 102, so the panel grows
        // as a square up to 102 by 102 and then only widens.
        if (step < 255)
            panel->resize(step, panel->height());
        if (step < 103)
            panel->resize(panel->width(), step);
    }
}

void InfoPanels::hide(QFrame *panel, Timer *hideTimer)
{
    ErrorDisplay::guarded([&] {
        panel->hide();
        // Without this the timer would keep firing; switched off, it can be started anew by the
        // next popUp().
        hideTimer->setEnabled(false);
    });
}
