/*
 * Searches the view's lines for the field's text and keeps the finds in m_finds, in line order,
 * with m_current as an index into them. Showing the bar, a new text or the case box leads to
 * searchAll(), which rebuilds the list; linesAdded() and linesInserted() extend it and must be
 * called once the view holds the new lines. Searches and steps end in showFinds(), which hands the
 * marks to the view and sets the count. Nothing is searched while the bar is hidden: closing
 * empties the list, and showing searches afresh.
 */
#include "widgets/FindBar.h"

#include "widgets/AccessibleNames.h"
#include "widgets/TextMatch.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

FindBar::FindBar(ConversationView *view) : QFrame(view), m_view(view)
{
    setObjectName(QStringLiteral("FindBar"));
    // The window's face, not the conversation's bold one.
    setFont(QApplication::font());
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(4);

    auto *label = new QLabel(QStringLiteral("Szukaj:"), this);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("FindText"));
    AccessibleNames::addClearButton(m_field, QStringLiteral("FindClear"));
    label->setBuddy(m_field);
    m_previous = new QToolButton(this);
    m_previous->setObjectName(QStringLiteral("FindPrevious"));
    m_previous->setArrowType(Qt::UpArrow);
    m_previous->setToolTip(QStringLiteral("Poprzednie (Shift+Enter)"));
    m_next = new QToolButton(this);
    m_next->setObjectName(QStringLiteral("FindNext"));
    m_next->setArrowType(Qt::DownArrow);
    m_next->setToolTip(QStringLiteral("Następne (Enter)"));
    m_all = new QCheckBox(QStringLiteral("Wszystkie"), this);
    m_all->setObjectName(QStringLiteral("FindAll"));
    // Checked before its signal is connected, so showFinds() does not run from the constructor.
    m_all->setChecked(true);
    m_all->setToolTip(QStringLiteral("Zaznacz wszystkie znalezione"));
    m_case = new QCheckBox(QStringLiteral("Aa"), this);
    m_case->setObjectName(QStringLiteral("FindCase"));
    m_case->setToolTip(QStringLiteral("Uwzględniaj wielkość liter"));
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("FindCount"));
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("FindClose"));
    m_close->setText(QStringLiteral("✕"));
    m_close->setToolTip(QStringLiteral("Zamknij (Esc)"));
    m_close->setAutoRaise(true);
    // A click on these leaves the keyboard in the field, so typing and Enter carry on.
    for (QWidget *w : std::initializer_list<QWidget *>{m_previous, m_next, m_all, m_case, m_close})
        w->setFocusPolicy(Qt::NoFocus);

    row->addWidget(label);
    row->addWidget(m_field, 1);
    row->addWidget(m_previous);
    row->addWidget(m_next);
    row->addWidget(m_all);
    row->addWidget(m_case);
    row->addWidget(m_count);
    row->addWidget(m_close);

    // Each key restarts the wait, so a burst of typing ends in one search.
    m_typing.setSingleShot(true);
    m_typing.setInterval(150);
    connect(&m_typing, &QTimer::timeout, this, &FindBar::searchAll);
    connect(m_field, &QLineEdit::textEdited, this, [this] {
        // Up to some thousand lines a search costs less than a key press; beyond, it waits.
        if (m_view->lineCount() > 20000)
            m_typing.start();
        else
            searchAll();
    });
    connect(m_previous, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(m_next, &QToolButton::clicked, this, &FindBar::findNext);
    // The finds are the same either way; only the marks are handed over again, without scrolling.
    connect(m_all, &QCheckBox::toggled, this, [this] { showFinds(false); });
    connect(m_case, &QCheckBox::toggled, this, &FindBar::searchAll);
    connect(m_close, &QToolButton::clicked, this, &FindBar::close);
    m_field->installEventFilter(this);
    view->installEventFilter(this);
    // isHidden() stands for "closed" throughout, so the bar has to start explicitly hidden.
    hide();
}

QString FindBar::text() const { return m_field->text(); }

void FindBar::setText(const QString &text)
{
    m_field->setText(text);
    // textEdited comes from the user's edits only, so a text set from code needs its own search.
    searchAll();
}

void FindBar::open()
{
    show();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

void FindBar::show()
{
    // A bar already open keeps its finds and its current one; open() then only moves the focus and
    // selects the text.
    if (!isHidden())
        return;
    // The order matters: placeOverView() sets the height that reserveTop() takes, and searchAll()
    // returns at once while the bar is still hidden.
    placeOverView();
    QFrame::show();
    raise();
    m_view->reserveTop(height());
    searchAll();
}

void FindBar::placeOverView()
{
    const int frame = m_view->frameWidth();
    const int height = sizeHint().height();
    // Lies inside the view's frame and ends before the vertical scroll bar, which stays uncovered.
    setGeometry(frame, frame, m_view->width() - 2 * frame - m_view->verticalScrollBar()->sizeHint().width(), height);
}

void FindBar::close()
{
    if (isHidden())
        return;
    hide();
    m_finds.clear();
    m_current = -1;
    m_view->setHighlights({});
    m_view->reserveTop(0);
    // Focus held by some other widget of the window is left there.
    if (QWidget *window = m_view->window(); window && window->focusWidget() == m_field)
        m_view->setFocus();
}

void FindBar::searchAll()
{
    // This search covers what the typing timer was waiting for, so the timer must not start a
    // second one.
    m_typing.stop();
    if (isHidden())
        return;
    m_finds.clear();
    m_current = -1;
    m_searched = 0;
    searchFrom(0);
    // The first find from the top of what is on screen, so that the view moves no further than
    // it must.
    const qsizetype top = m_view->verticalScrollBar()->value();
    for (qsizetype i = 0; i < qsizetype(m_finds.size()); ++i) {
        if (m_finds[i].line >= top) {
            m_current = i;
            break;
        }
    }
    if (m_current < 0 && !m_finds.empty())
        m_current = 0;
    step(0);
}

void FindBar::searchFrom(qsizetype firstLine)
{
    const textmatch::Matcher matcher(m_field->text(), {m_case->isChecked()});
    const qsizetype count = m_view->lineCount();
    if (!matcher.isEmpty()) {
        for (qsizetype line = firstLine; line < count; ++line) {
            for (const int start : matcher.find(m_view->line(line)))
                m_finds.push_back({line, start, matcher.length()});
        }
    }
    // Set for an empty text too, so linesAdded() starts from the lines that are new.
    m_searched = count;
}

void FindBar::linesAdded()
{
    if (isHidden() || m_searched >= m_view->lineCount())
        return;
    const bool had = !m_finds.empty();
    searchFrom(m_searched);
    // New finds go to the end, so an existing m_current still points at the same find; only a list
    // that was empty needs one chosen.
    if (!had && !m_finds.empty())
        m_current = 0;
    // New finds change the count and the marks, never the place the reader is at.
    showFinds(false);
}

void FindBar::linesInserted(qsizetype at, qsizetype count)
{
    if (isHidden() || count <= 0)
        return;
    // The key {at, 0, 0} sorts ahead of the finds on line `at` itself, so these are shifted as
    // well. The place is kept as an index because the insert below invalidates iterators.
    const auto firstAfter = std::lower_bound(m_finds.begin(), m_finds.end(), ConversationView::Highlight{at, 0, 0});
    const qsizetype insertAt = firstAfter - m_finds.begin();
    for (auto find = firstAfter; find != m_finds.end(); ++find)
        find->line += count;
    std::vector<ConversationView::Highlight> inserted;
    const textmatch::Matcher matcher(m_field->text(), {m_case->isChecked()});
    if (!matcher.isEmpty()) {
        for (qsizetype line = at; line < at + count; ++line) {
            for (const int start : matcher.find(m_view->line(line)))
                inserted.push_back({line, start, matcher.length()});
        }
    }
    m_finds.insert(m_finds.begin() + insertAt, inserted.begin(), inserted.end());
    if (m_current >= insertAt)
        m_current += qsizetype(inserted.size());
    else if (m_current < 0 && !m_finds.empty())
        m_current = 0;
    // Counts the inserted lines as searched; otherwise linesAdded() would search the last `count`
    // lines again and list their finds twice.
    m_searched += count;
    showFinds(false);
}

void FindBar::findNext() { step(1); }
void FindBar::findPrevious() { step(-1); }

void FindBar::step(int direction)
{
    const qsizetype total = qsizetype(m_finds.size());
    // Wraps at both ends. Adding total keeps the remainder from being negative: of 5 finds, a step
    // back from 0 gives -1, then 4, and a step on from 4 gives 0.
    if (total > 0)
        m_current = ((m_current < 0 ? 0 : m_current + direction) % total + total) % total;
    showFinds(true);
}

void FindBar::showFinds(bool reveal)
{
    const qsizetype total = qsizetype(m_finds.size());
    if (reveal && m_current >= 0)
        m_view->revealLine(m_finds[m_current].line);

    if (m_all->isChecked()) {
        m_view->setHighlights(m_finds, m_current);
    } else if (m_current >= 0) {
        // The view gets a list of one, so the current index is 0 whatever m_current is.
        m_view->setHighlights({m_finds[m_current]}, 0);
    } else {
        m_view->setHighlights({});
    }

    QPalette palette = m_field->palette();
    const bool notFound = !m_field->text().isEmpty() && total == 0;
    // The usual colour is read from the bar's palette, as the field's own may still hold the
    // colour of a failed search.
    palette.setColor(QPalette::Base, notFound ? QColor(255, 200, 200) : QWidget::palette().color(QPalette::Base));
    m_field->setPalette(palette);
    if (m_field->text().isEmpty())
        m_count->clear();
    else if (total == 0)
        m_count->setText(QStringLiteral("Nie znaleziono"));
    else
        m_count->setText(QStringLiteral("%1 z %2").arg(m_current + 1).arg(total));
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    // Not consumed: the event goes on, so the view still handles its own resize.
    if (watched == m_view && event->type() == QEvent::Resize && !isHidden())
        placeOverView();
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        // Has to come before the general Enter branch, which would step through the finds of the
        // previous text.
        if (m_typing.isActive() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            searchAll(); // the search typing was waiting for: its first find
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_F3) {
            step(key->modifiers().testFlag(Qt::ShiftModifier) ? -1 : 1);
            return true;
        }
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
            step(key->key() == Qt::Key_Down ? 1 : -1);
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}
