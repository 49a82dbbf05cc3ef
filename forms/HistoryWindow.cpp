/*
 * Shows stored conversations as rows beside a read-only preview. Typed searches, outside calls and
 * each non-spontaneous show all end in list(), which reads the store again, refills the rows and
 * selects the first one. That selection fires currentItemChanged, so showConversation() reads the
 * row's conversation by its path and paints the marks. The two steps share m_shownSearch: list()
 * sets it before selecting, because the preview takes the text to highlight from there.
 */
#include "forms/HistoryWindow.h"

#include "widgets/ConversationView.h"

#include "widgets/AccessibleNames.h"
#include "widgets/TextMatch.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTextBlock>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The length of this pattern doubles as the width of the printed time: "yyyy-MM-dd HH:mm:ss" and
// its output both take 19 characters. A pattern whose output differs in length, such as one with
// "MMMM", would shift the marks in showConversation().
const QString LineTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
constexpr int PathRole = Qt::UserRole;

// Picks the Polish noun form for a count: 1 takes `one`, numbers ending in 2 to 4 take `few`
// unless they end in 12 to 14, and the rest, 0 and 21 included, take `many`.
QString polishCount(int n, const QString &one, const QString &few, const QString &many)
{
    // `tens` holds the last two digits, not the tens digit: 112 gives 12 and so `many`, while 122
    // gives 22 and so `few`.
    const int tens = n % 100, units = n % 10;
    if (n == 1)
        return one;
    return (units >= 2 && units <= 4 && (tens < 12 || tens > 14)) ? few : many;
}

} // namespace

// Only builds and connects the controls; the rows are first filled when the window is shown or
// search() is called.
HistoryWindow::HistoryWindow(const QString &dir, bool enabled, QWidget *parent)
    : QWidget(parent, Qt::Window), m_store(dir), m_enabled(enabled)
{
    setObjectName(QStringLiteral("historyWindow"));
    setWindowTitle(QStringLiteral("Historia rozmów"));
    // Closing this window must not count towards Qt's quitting after the last window is closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(760, 480);

    auto *label = new QLabel(QStringLiteral("Szukaj we wszystkich rozmowach:"), this);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("Szukaj"));
    AccessibleNames::addClearButton(m_search, QStringLiteral("SzukajClear"));
    label->setBuddy(m_search);
    m_find = new QPushButton(QStringLiteral("Szukaj"), this);
    m_find->setObjectName(QStringLiteral("SzukajButton"));

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("Rozmowy"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setHeaderLabels({QStringLiteral("Data"), QStringLiteral("Folder"), QStringLiteral("Trafienia")});
    m_list->header()->setStretchLastSection(false);
    // The folder column takes the spare width, which is why stretching of the last section is
    // switched off above; the last column is hidden when there is no search.
    m_list->header()->setSectionResizeMode(1, QHeaderView::Stretch);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("Podglad"));
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("Stan"));

    auto *top = new QHBoxLayout;
    top->addWidget(label);
    top->addWidget(m_search, 1);
    top->addWidget(m_find);
    auto *split = new QSplitter(this);
    split->addWidget(m_list);
    split->addWidget(m_text);
    split->setStretchFactor(1, 1);
    split->setSizes({300, 460});
    auto *column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addWidget(split, 1);
    column->addWidget(m_status);

    connect(m_search, &QLineEdit::returnPressed, this, [this] { search(m_search->text()); });
    connect(m_find, &QPushButton::clicked, this, [this] { search(m_search->text()); });
    connect(m_list, &QTreeWidget::currentItemChanged, this, &HistoryWindow::showConversation);
}

void HistoryWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance on restoring a minimised
    // window. Refilling then would throw away the selected row and the reading position.
    if (!event->spontaneous())
        refresh();
}

// Repeats the last search that was run, so text typed into the field but not yet submitted has no
// effect here.
void HistoryWindow::refresh() { list(m_shownSearch); }

void HistoryWindow::search(const QString &text)
{
    // Keeps the field in step when the search is started from code rather than typed.
    m_search->setText(text);
    list(text);
}

void HistoryWindow::list(const QString &text)
{
    // refresh() passes this very member as `text`, so the assignment may be to itself, which
    // leaves it unchanged.
    m_shownSearch = text;
    const textmatch::Matcher matcher(text);
    m_list->clear();
    m_text->clear();
    m_list->setColumnHidden(2, matcher.isEmpty());
    int lines = 0;
    for (const history::Conversation &conversation : m_store.conversations()) {
        int hits = 0;
        if (!matcher.isEmpty()) {
            // A search reads every conversation in full; without one the files' lines are not
            // needed and this is skipped.
            for (const history::Line &line : m_store.read(conversation.path))
                hits += int(matcher.find(line.text).size());
            if (hits == 0)
                continue;
            lines += hits;
        }
        auto *item = new QTreeWidgetItem(m_list);
        item->setText(0, conversation.started.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        item->setText(1, conversation.folder);
        item->setText(2, QString::number(hits));
        item->setToolTip(1, conversation.folder);
        // The path is not displayed; it is the key by which showConversation() finds the
        // conversation again.
        item->setData(0, PathRole, conversation.path);
    }
    m_list->resizeColumnToContents(0);
    const int count = m_list->topLevelItemCount();
    QString status;
    if (!matcher.isEmpty()) {
        status = count == 0 ? QStringLiteral("Nie znaleziono „%1”.").arg(text)
                            : QStringLiteral("„%1”: %2 %3 w %4 %5.")
                                  .arg(text, QString::number(lines),
                                       polishCount(lines, QStringLiteral("trafienie"), QStringLiteral("trafienia"),
                                                   QStringLiteral("trafień")),
                                       QString::number(count),
                                       polishCount(count, QStringLiteral("rozmowie"), QStringLiteral("rozmowach"),
                                                   QStringLiteral("rozmowach")));
    } else {
        status = QStringLiteral("%1 %2.").arg(
            QString::number(count),
            polishCount(count, QStringLiteral("rozmowa"), QStringLiteral("rozmowy"), QStringLiteral("rozmów")));
    }
    if (!m_enabled)
        status += QStringLiteral(" Historia jest wyłączona: nowe rozmowy nie są zapisywane.");
    m_status->setText(status);
    // Making the row current is what fills the preview; with no rows it stays empty.
    if (count > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
}

void HistoryWindow::setCalledName(const QString &nick)
{
    // An unchanged nick would otherwise reread the conversation and lose the reader's scroll
    // position.
    if (nick == m_calledName)
        return;
    m_calledName = nick;
    showConversation();
}

// Rebuilds the preview from the store for the current row, or leaves it empty when there is none.
// The text has to be set before the marks, since they are cursors into that document.
void HistoryWindow::showConversation()
{
    const QTreeWidgetItem *item = m_list->currentItem();
    m_text->clear();
    if (!item)
        return;
    QStringList shown;
    for (const history::Line &line : m_store.read(item->data(0, PathRole).toString()))
        shown << line.arrived.toString(LineTimeFormat) + QStringLiteral("  ") + line.text;
    m_text->setPlainText(shown.join(QLatin1Char('\n')));

    // Calls by name are marked as in the conversation, and the finds over them; the first find
    // is brought into view.
    const textmatch::Matcher matcher(m_shownSearch);
    QList<QTextEdit::ExtraSelection> marks;
    // Time plus the two blanks after it: 19 + 2 = 21 characters before the text of a line.
    const int lineStart = int(LineTimeFormat.size()) + 2;
    if (!m_calledName.isEmpty()) {
        QTextCharFormat calledOut;
        calledOut.setBackground(ConversationView::calledOutColour());
        calledOut.setForeground(QColor(Qt::black));
        for (QTextBlock block = m_text->document()->begin(); block.isValid(); block = block.next()) {
            for (const int start : textmatch::namings(block.text().mid(lineStart), m_calledName)) {
                QTextCursor cursor(block);
                // namings() counts from the start of the cut text, so the prefix and the block's
                // place are added back: a block at 100 with a naming at 3 gives 100 + 21 + 3 =
                // 124.
                cursor.setPosition(block.position() + lineStart + start);
                cursor.setPosition(block.position() + lineStart + start + int(m_calledName.size()),
                                   QTextCursor::KeepAnchor);
                marks.append({cursor, calledOut});
            }
        }
    }
    // Splits the list in two: marks below this index are namings, those from it on are finds. With
    // 2 namings and 3 finds, the first find is marks.at(2).
    const qsizetype calls = marks.size();
    if (!matcher.isEmpty()) {
        QTextCharFormat found;
        found.setBackground(QColor(255, 236, 120));
        found.setForeground(QColor(Qt::black));
        const int skip = int(LineTimeFormat.size()) + 2; // the time is not searched
        for (QTextBlock block = m_text->document()->begin(); block.isValid(); block = block.next()) {
            for (const int start : matcher.find(block.text().mid(skip))) {
                QTextCursor cursor(block);
                cursor.setPosition(block.position() + skip + start);
                cursor.setPosition(block.position() + skip + start + matcher.length(), QTextCursor::KeepAnchor);
                marks.append({cursor, found});
            }
        }
    }
    m_text->setExtraSelections(marks);
    if (marks.size() > calls) {
        QTextCursor first = marks.at(calls).cursor;
        // Dropping the selection leaves a bare cursor, so the selection colour does not cover the
        // mark.
        first.clearSelection();
        m_text->setTextCursor(first);
        m_text->centerCursor();
    }
}
