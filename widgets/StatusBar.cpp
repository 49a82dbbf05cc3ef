/*
 * Keeps a list of panels and paints them from left to right as sunken fields, or a single text
 * when the list is empty. The setters only change stored state and call update(), so drawing
 * happens later in paintEvent, which asks panelRect for each position. An index outside the list
 * changes nothing in the setters and gives an empty or zero result from the getters.
 */
#include "widgets/StatusBar.h"

#include <QPainter>
#include <qdrawutil.h>

namespace {
constexpr int PanelGap = 2;    // between two panels, as the library leaves it
constexpr int TextPadding = 2; // inside a panel's bevel
} // namespace

StatusBar::StatusBar(QWidget *parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }

int StatusBar::addPanel(const QString &text)
{
    m_panels.append(Panel{text});
    update();
    return int(m_panels.size()) - 1;
}

QString StatusBar::panelText(int index) const { return validIndex(index) ? m_panels.at(index).text : QString(); }

int StatusBar::panelWidth(int index) const { return validIndex(index) ? m_panels.at(index).width : 0; }

void StatusBar::setPanelText(int index, const QString &text)
{
    if (!validIndex(index))
        return;
    m_panels[index].text = text;
    update();
}

void StatusBar::setPanelWidth(int index, int width)
{
    if (!validIndex(index))
        return;
    // A negative width would pull the following panels to the left, since panelRect adds the
    // widths up.
    m_panels[index].width = qMax(0, width);
    update();
}

void StatusBar::truncatePanels(int count)
{
    // Without this check a larger count would make resize() append empty panels.
    if (count < 0 || count >= m_panels.size())
        return;
    m_panels.resize(count);
    update();
}

QRect StatusBar::panelRect(int index) const
{
    if (!validIndex(index))
        return {};
    int left = 0;
    for (int i = 0; i < index; ++i)
        left += m_panels.at(i).width + PanelGap;
    // The last panel's stored width plays no part here: with widths 50, 80 and 50 in a bar 300
    // wide, it starts at 52 + 82 = 134 and gets 166.
    const bool last = index == m_panels.size() - 1;
    const int width = last ? qMax(0, this->width() - left) : m_panels.at(index).width;
    return QRect(left, 0, width, height());
}

void StatusBar::setSimpleText(const QString &text)
{
    m_simpleText = text;
    update();
}

QSize StatusBar::sizeHint() const { return QSize(200, 19); }

void StatusBar::drawField(QPainter &painter, const QRect &rect, const QString &text) const
{
    if (rect.width() <= 0)
        return;
    qDrawShadePanel(&painter, rect.adjusted(0, 2, 0, 0), palette(), true, 1);
    const QRect textRect = rect.adjusted(TextPadding + 1, 3, -TextPadding, -1);
    // A long text must not run into the next panel; the clip is lifted afterwards because the same
    // painter goes on to draw that panel's bevel.
    painter.setClipRect(textRect);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter.setClipping(false);
}

void StatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    if (m_panels.isEmpty()) {
        drawField(painter, rect(), m_simpleText);
        return;
    }
    for (int i = 0; i < m_panels.size(); ++i)
        drawField(painter, panelRect(i), m_panels.at(i).text);
}
