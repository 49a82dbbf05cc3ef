/*
 * Shows a long list of text lines with wrapping, selection, links and highlights, laying out just
 * the lines it needs. The vertical bar counts whole lines, and m_firstLineOffset adds pixels
 * within a first line taller than the viewport. layoutOf() builds layouts on demand and caches
 * them by line index; updateScrollRange() measures up from the end, placedLines() turns the bar's
 * value into line positions, and painting and hit testing both work from those. Changes to lines,
 * width or font must move or forget the cached layouts before the range is computed again, and
 * painting drops the layouts no longer needed.
 */
#include "widgets/ConversationView.h"

#include "widgets/Links.h"
#include "widgets/TextMatch.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

constexpr int Margin = 4; // around the text, as in the platform's text views

// Word characters for double-click selection: letters and digits of any script, and the
// underscore.
bool isWordCharacter(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

} // namespace

ConversationView::ConversationView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    // Permanent bars keep the viewport's size independent of the range. A bar that came and went
    // would resize the viewport and wrap the text anew.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setMouseTracking(true); // the hand over links
    viewport()->setBackgroundRole(QPalette::Base);
    updateScrollRange();
}

ConversationView::~ConversationView() = default;

void ConversationView::setLines(const QStringList &lines)
{
    m_lines.setStart(lines);
    // Lines passed to insertEarlierLines() go in at this index, directly after the starting lines.
    m_earlierEnd = lines.size();
    m_anchor = m_cursor = {};
    // Layouts are keyed by line index, so the old ones would show the former text. They must go
    // before the range is measured.
    forgetLayouts();
    updateScrollRange();
    viewport()->update();
}

void ConversationView::appendLines(const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    // Existing indexes do not change, so cached layouts stay valid. The bar is not moved to the
    // new end here.
    m_lines.append(lines);
    updateScrollRange();
    viewport()->update();
}

void ConversationView::insertEarlierLines(const QStringList &lines)
{
    const qsizetype count = lines.size();
    if (count == 0)
        return;
    const qsizetype at = m_earlierEnd;
    QScrollBar *bar = verticalScrollBar();
    // The position is read before the lines change, since updateScrollRange() moves the maximum
    // and the old end could no longer be recognised.
    const bool atEnd = bar->value() == bar->maximum();
    const int value = bar->value();
    const int offset = m_firstLineOffset;
    m_lines.appendEarlier(lines);
    m_earlierEnd += count;
    // Every line from the insertion on moves down by the lines inserted.
    const auto moved = [&](qsizetype index) { return index >= at ? index + count : index; };
    // The map is rebuilt because changing keys in place could collide with lines not moved yet.
    // The layouts themselves are moved, not computed again.
    std::unordered_map<qsizetype, std::unique_ptr<QTextLayout>> layouts;
    for (auto &[index, layout] : m_layouts)
        layouts.emplace(moved(index), std::move(layout));
    m_layouts = std::move(layouts);
    // The selection follows its text, not its line number.
    m_anchor.line = moved(m_anchor.line);
    m_cursor.line = moved(m_cursor.line);
    // The shift keeps the marks in their order, which the binary search in paintEvent() depends
    // on.
    for (Highlight &mark : m_highlights)
        mark.line = moved(mark.line);
    updateScrollRange();
    if (atEnd) {
        // A reader at or below the insertion keeps the same first line: at value 40, 100 inserted
        // lines give 140. A reader above it needs no move.
        bar->setValue(bar->maximum());
    } else if (value >= at) {
        bar->setValue(int(std::min<qsizetype>(value + count, INT_MAX)));
        // Set after setValue(), because the value change goes through scrollContentsBy(), which
        // resets the offset to 0.
        m_firstLineOffset = offset;
    }
    viewport()->update();
}

QStringList ConversationView::lines() const
{
    QStringList all;
    all.reserve(lineCount());
    for (qsizetype i = 0; i < lineCount(); ++i)
        all << m_lines.line(i);
    return all;
}

QString ConversationView::toPlainText() const { return lines().join(QLatin1Char('\n')); }

// --- layout ---

int ConversationView::layoutWidth() const { return std::max(1, viewport()->width() - 2 * Margin); }

// One margin only: the text starts below the top margin and may run to the bottom edge.
int ConversationView::availableHeight() const { return std::max(1, viewport()->height() - Margin); }

// Returns the cached layout or builds it, even from const methods. The reference stays valid while
// other lines are added to the cache, since the map holds pointers, but not after the entry is
// dropped.
QTextLayout &ConversationView::layoutOf(qsizetype index) const
{
    if (const auto found = m_layouts.find(index); found != m_layouts.end())
        return *found->second;
    auto layout = std::make_unique<QTextLayout>(m_lines.line(index), font(), viewport());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    const int width = layoutWidth();
    qreal y = 0;
    layout->beginLayout();
    // createLine() gives an invalid row once the text is used up. The width must be set before the
    // height is read, because it decides what fits in the row.
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    layout->endLayout();
    return *m_layouts.emplace(index, std::move(layout)).first->second;
}

int ConversationView::heightOf(qsizetype index) const
{
    const QTextLayout &layout = layoutOf(index);
    const int rows = layout.lineCount();
    if (rows == 0)
        return 0;
    const QTextLine last = layout.lineAt(rows - 1);
    // Rounded up so that the next line starts on a whole pixel without overlapping: a height of
    // 14.5 becomes 15.
    return qCeil(last.y() + last.height());
}

void ConversationView::forgetLayouts() { m_layouts.clear(); }

void ConversationView::dropLayoutsOffScreen(const std::vector<PlacedLine> &placed)
{
    const qsizetype firstShown = placed.empty() ? 0 : placed.front().index;
    const qsizetype lastShown = placed.empty() ? -1 : placed.back().index;
    std::erase_if(m_layouts, [&](const auto &entry) {
        const qsizetype index = entry.first;
        return (index < firstShown || index > lastShown) && index < m_tailFirst;
    });
}

// The range is set by the last lines alone: laid out from the end upwards until the viewport is
// full, so an append costs a layout of a few lines however long the conversation.
void ConversationView::updateScrollRange()
{
    const qsizetype count = lineCount();
    const int available = availableHeight();
    qsizetype first = std::max<qsizetype>(count - 1, 0);
    int used = count > 0 ? heightOf(first) : 0;
    while (first > 0) {
        const int above = heightOf(first - 1);
        if (used + above > available)
            break;
        used += above;
        --first;
    }
    m_tailFirst = first;
    // A last line taller than the viewport gets one more step: its top first, then its bottom.
    m_tallTail = used > available;
    // With 10 lines and a tall last one the maximum is 10: value 9 shows its top and value 10 its
    // bottom.
    const qsizetype maximum = first + (m_tallTail ? 1 : 0);

    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, int(std::min<qsizetype>(maximum, INT_MAX)));
    bar->setSingleStep(1);
    bar->setPageStep(std::max(1, available / std::max(1, fontMetrics().lineSpacing())));
    // Text wraps to the width, so there is nothing to scroll sideways.
    horizontalScrollBar()->setRange(0, 0);
}

std::vector<ConversationView::PlacedLine> ConversationView::placedLines() const
{
    std::vector<PlacedLine> placed;
    const qsizetype count = lineCount();
    if (count == 0)
        return placed;
    const int bottom = viewport()->height();
    const qsizetype value = verticalScrollBar()->value();
    if (m_tallTail && value > m_tailFirst) {
        const int height = heightOf(count - 1);
        placed.push_back({count - 1, bottom - height, height});
        return placed;
    }
    int top = Margin - m_firstLineOffset;
    // A line is included as long as its top is above the bottom edge, so the last one may be cut
    // off. The clamp is valid because an empty view has already returned.
    for (qsizetype index = std::clamp<qsizetype>(value, 0, count - 1); index < count && top < bottom; ++index) {
        const int height = heightOf(index);
        placed.push_back({index, top, height});
        top += height;
    }
    return placed;
}

// An empty rectangle means the line is not on screen, which isLineFullyVisible() counts as not
// visible.
QRect ConversationView::lineRect(qsizetype index) const
{
    for (const PlacedLine &line : placedLines()) {
        if (line.index == index)
            return QRect(Margin, line.top, layoutWidth(), line.height);
    }
    return {};
}

bool ConversationView::isLineFullyVisible(qsizetype index) const
{
    const QRect rect = lineRect(index);
    return !rect.isEmpty() && viewport()->rect().contains(rect);
}

// --- found text ---

void ConversationView::setHighlights(std::vector<Highlight> highlights, qsizetype current)
{
    // The marks must come sorted by line, as painting searches them by halves. `current` is an
    // index into this list, and a value outside it leaves no mark as the current one.
    m_highlights = std::move(highlights);
    m_currentHighlight = current;
    viewport()->update();
}

void ConversationView::revealLine(qsizetype index)
{
    if (isLineFullyVisible(index))
        return;
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(int(std::clamp<qsizetype>(index - 2, 0, bar->maximum())));
    viewport()->update();
}

void ConversationView::reserveTop(int pixels)
{
    setViewportMargins(0, pixels, 0, 0);
    relayout();
}

// --- painting ---

void ConversationView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QPalette palette = viewport()->palette();
    painter.fillRect(event->rect(), palette.color(QPalette::Base));
    painter.setPen(palette.color(QPalette::Text));

    // Ordered ends make a selection dragged upwards paint the same as one dragged downwards.
    const auto [start, end] = std::minmax(m_anchor, m_cursor);
    QTextCharFormat selected;
    selected.setBackground(palette.brush(QPalette::Highlight));
    selected.setForeground(palette.brush(QPalette::HighlightedText));

    QTextCharFormat link;
    link.setForeground(palette.brush(QPalette::Link));
    link.setFontUnderline(true);

    // Light under dark text whatever the theme, as found text is.
    QTextCharFormat calledOut;
    calledOut.setBackground(calledOutColour());
    calledOut.setForeground(QColor(Qt::black));

    QTextCharFormat found;
    found.setBackground(QColor(255, 236, 120));
    found.setForeground(QColor(Qt::black));
    QTextCharFormat current = found;
    current.setBackground(QColor(255, 150, 40));

    // Ranges are appended from the weakest to the strongest, as later ones are drawn over earlier
    // ones: links, the called name, found text, then the selection.
    const std::vector<PlacedLine> placed = placedLines();
    for (const PlacedLine &line : placed) {
        QTextLayout &layout = layoutOf(line.index);
        QList<QTextLayout::FormatRange> selections;
        for (const links::Span &span : links::find(layout.text()))
            selections.append({span.start, span.length, link});
        for (const int start : textmatch::namings(layout.text(), m_calledName))
            selections.append({start, int(m_calledName.size()), calledOut});
        // Jumps to the line's first mark, so the cost does not grow with a scan of all marks for
        // each line shown.
        auto mark = std::lower_bound(m_highlights.begin(), m_highlights.end(), Highlight{line.index, 0, 0});
        for (; mark != m_highlights.end() && mark->line == line.index; ++mark) {
            const bool isCurrent = mark - m_highlights.begin() == m_currentHighlight;
            selections.append({mark->start, mark->length, isCurrent ? current : found});
        }
        if (start != end && line.index >= start.line && line.index <= end.line) {
            const int from = line.index == start.line ? start.column : 0;
            const int to = line.index == end.line ? end.column : int(layout.text().size());
            if (to > from)
                selections.append({from, to - from, selected});
        }
        // The clip keeps a very long line from drawing its rows off screen.
        layout.draw(&painter, QPointF(Margin, line.top), selections, QRectF(event->rect()));
    }
    // Scrolling adds layouts to the cache, and painting trims it again, now that the lines on
    // screen are known.
    dropLayoutsOffScreen(placed);
}

// Every layout depends on the width and the font. A reader at the end stays at the end.
void ConversationView::relayout()
{
    QScrollBar *bar = verticalScrollBar();
    // Read before the range changes. The offset within the first line is dropped, because its
    // pixels were measured in the old wrapping.
    const bool atEnd = bar->value() == bar->maximum();
    m_firstLineOffset = 0;
    forgetLayouts();
    updateScrollRange();
    if (atEnd)
        bar->setValue(bar->maximum());
    viewport()->update();
}

void ConversationView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void ConversationView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        relayout();
    } else if (event->type() == QEvent::PaletteChange) {
        viewport()->update();
    }
}

bool ConversationView::viewportEvent(QEvent *event)
{
    // The theme code sets the colours on the viewport itself.
    if (event->type() == QEvent::PaletteChange)
        viewport()->update();
    return QAbstractScrollArea::viewportEvent(event);
}

void ConversationView::scrollContentsBy(int, int)
{
    // The offset belonged to the previous first line. The viewport is repainted whole instead of
    // shifting its pixels.
    m_firstLineOffset = 0;
    viewport()->update();
}

// The scroll bar counts whole lines; a line taller than the viewport is read by moving within it
// before the bar moves on.
bool ConversationView::scrollWithinFirstLine(int pixels)
{
    // Covers an empty view, and the extra step of a tall last line, where its bottom is already
    // shown.
    const qsizetype first = verticalScrollBar()->value();
    if (first >= lineCount() || (m_tallTail && first > m_tailFirst))
        return false;
    const int room = std::max(0, heightOf(first) - availableHeight());
    const int offset = std::clamp(m_firstLineOffset + pixels, 0, room);
    if (offset == m_firstLineOffset)
        return false;
    m_firstLineOffset = offset;
    viewport()->update();
    return true;
}

void ConversationView::wheelEvent(QWheelEvent *event)
{
    // Whole notches only: a finer movement below 120 gives 0 and goes to the base class. Turning
    // the wheel up gives a positive angle, hence the minus sign for moving back in the line.
    const int notches = event->angleDelta().y() / 120;
    const int rows = notches * QApplication::wheelScrollLines();
    if (notches != 0 && scrollWithinFirstLine(-rows * fontMetrics().lineSpacing())) {
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

// --- keyboard ---

void ConversationView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const int row = fontMetrics().lineSpacing();
    // A page leaves one row of overlap and is at least one row, even in a very low viewport.
    const int page = std::max(row, availableHeight() - row);
    int within = 0;
    switch (event->key()) {
    case Qt::Key_PageUp:
        within = -page;
        break;
    case Qt::Key_PageDown:
        within = page;
        break;
    case Qt::Key_Up:
        within = -row;
        break;
    case Qt::Key_Down:
        within = row;
        break;
    default:
        break;
    }
    // Movement inside a tall line goes first. The bar takes the same key when that line has no
    // more to show in that direction.
    if (within != 0 && scrollWithinFirstLine(within)) {
        event->accept();
        return;
    }
    QScrollBar *bar = verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_PageUp:
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case Qt::Key_PageDown:
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    case Qt::Key_Up:
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Down:
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case Qt::Key_Home:
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        break;
    case Qt::Key_End:
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        break;
    default:
        // Other keys go to the base class.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

// --- selection ---

ConversationView::Position ConversationView::positionAt(const QPoint &point) const
{
    const std::vector<PlacedLine> placed = placedLines();
    if (placed.empty())
        return {};
    if (point.y() < placed.front().top)
        return {placed.front().index, 0};
    for (const PlacedLine &line : placed) {
        if (point.y() >= line.top + line.height)
            continue;
        const QTextLayout &layout = layoutOf(line.index);
        const qreal y = point.y() - line.top;
        for (int row = 0; row < layout.lineCount(); ++row) {
            const QTextLine textRow = layout.lineAt(row);
            // The last row takes what is left, as the line's height was rounded up and may reach
            // slightly below it.
            if (y < textRow.y() + textRow.height() || row == layout.lineCount() - 1)
                return {line.index, textRow.xToCursor(point.x() - Margin)};
        }
    }
    // Below the last placed line the position is that line's end, so dragging into the empty space
    // selects through to it.
    const qsizetype last = placed.back().index;
    return {last, int(layoutOf(last).text().size())};
}

void ConversationView::setCalledName(const QString &nick)
{
    m_calledName = nick;
    viewport()->update();
}

QColor ConversationView::calledOutColour() { return QColor(255, 182, 193); }

QUrl ConversationView::linkAt(const QPoint &point) const
{
    for (const PlacedLine &line : placedLines()) {
        if (point.y() < line.top || point.y() >= line.top + line.height)
            continue;
        const QTextLayout &layout = layoutOf(line.index);
        const qreal y = point.y() - line.top;
        for (int row = 0; row < layout.lineCount(); ++row) {
            const QTextLine textRow = layout.lineAt(row);
            const qreal x = point.x() - Margin;
            // Unlike positionAt(), a point beside or below the text does not snap to the nearest
            // character, so the empty space after a link is not clickable.
            if (y < textRow.y() || y >= textRow.y() + textRow.height() || x < 0 || x >= textRow.naturalTextWidth())
                continue;
            // Takes the character under the pointer, not the nearest gap between characters.
            // Otherwise the right half of a link's last character would count as lying past the
            // link.
            const int column = textRow.xToCursor(x, QTextLine::CursorOnCharacter);
            for (const links::Span &span : links::find(layout.text())) {
                if (column >= span.start && column < span.start + span.length)
                    return span.url;
            }
        }
        return {};
    }
    return {};
}

void ConversationView::selectWordAt(const Position &position)
{
    const QString text = m_lines.line(position.line);
    int start = position.column;
    int end = position.column;
    // Either neighbour counts: in "ala ma" at column 3 the next character is a space but the
    // previous one is a letter, so "ala" is selected, from 0 to 3.
    const bool onWord =
        (end < text.size() && isWordCharacter(text.at(end))) || (start > 0 && isWordCharacter(text.at(start - 1)));
    if (onWord) {
        while (start > 0 && isWordCharacter(text.at(start - 1)))
            --start;
        while (end < text.size() && isWordCharacter(text.at(end)))
            ++end;
    } else if (end < text.size()) {
        // Between words the one character at the position is selected. At the end of the text
        // nothing is.
        ++end;
    }
    m_anchor = {position.line, start};
    m_cursor = {position.line, end};
    viewport()->update();
}

QString ConversationView::selectedText() const
{
    const auto [start, end] = std::minmax(m_anchor, m_cursor);
    if (start == end)
        return {};
    QStringList parts;
    // Lines are joined without the breaks that wrapping adds on screen, so a wrapped line is
    // copied as one.
    for (qsizetype index = start.line; index <= end.line && index < lineCount(); ++index) {
        const QString text = m_lines.line(index);
        const int from = index == start.line ? start.column : 0;
        const int to = index == end.line ? end.column : int(text.size());
        parts << text.mid(from, to - from);
    }
    return parts.join(QLatin1Char('\n'));
}

void ConversationView::selectAll()
{
    m_anchor = {};
    const qsizetype last = std::max<qsizetype>(lineCount() - 1, 0);
    m_cursor = {last, int(m_lines.line(last).size())};
    viewport()->update();
}

void ConversationView::copy() const
{
    // An empty selection leaves the clipboard's content alone.
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void ConversationView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // Remembered for the release, which decides whether this was a click on the link or the start
    // of a selection.
    m_pressedLink = linkAt(event->position().toPoint());
    const Position position = positionAt(event->position().toPoint());
    m_cursor = position;
    // With Shift the anchor stays, so the click extends the existing selection.
    if (!event->modifiers().testFlag(Qt::ShiftModifier))
        m_anchor = position;
    m_selecting = true;
    viewport()->update();
}

void ConversationView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_selecting || !event->buttons().testFlag(Qt::LeftButton)) {
        // Without a drag the move only picks the pointer's shape.
        viewport()->setCursor(linkAt(event->position().toPoint()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    // Dragging past an edge brings the next line in.
    if (point.y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (point.y() >= viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // Computed after the scroll step, so the selection reaches the line that has just come in.
    m_cursor = positionAt(point);
    viewport()->update();
}

void ConversationView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_selecting) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_selecting = false;
    // Taken and cleared at once, so a link from this press cannot affect a later release.
    const QUrl pressed = std::exchange(m_pressedLink, QUrl());
    // A link opens only if nothing was selected and the button is released over the same address.
    // Dragging across a link selects its text instead.
    if (!hasSelection() && !pressed.isEmpty() && linkAt(event->position().toPoint()) == pressed) {
        emit linkActivated(pressed);
        return;
    }
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Fills the separate selection clipboard of platforms that have one, such as X11, which the
    // middle button pastes. The ordinary clipboard is not touched.
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void ConversationView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    // The first click's release has already ended selecting, so a slight move before the second
    // release does not change the selected word.
    selectWordAt(positionAt(event->position().toPoint()));
}
