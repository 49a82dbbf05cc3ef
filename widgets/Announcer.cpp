/*
 * Gives accessibility clients the conversation view's lines as one text and passes short notes on
 * to them. Once installConversationText() has registered the factory, Qt asks it for an interface
 * when a client queries a ConversationView, and the resulting object reads lines from the view on
 * demand, keeping only their start offsets. announce() first tells the listener, then raises an
 * announcement event, or on older Qt a text insertion or a changed description. For the insertion
 * the view must already hold the announced text at its end.
 */
#include "widgets/Announcer.h"

#include "widgets/ConversationView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QtGlobal>

#include <algorithm>
#include <vector>

namespace Announcer {
namespace {

// The view's lines as one read-only text, lines joined by "\n". The view grows at its end, and
// for a conversation shown from its end also after its first lines: the offsets where lines start
// are counted once and extended, and counted again from where earlier lines went in.
class ConversationText : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // The role is that of a text field, while state() marks it as read-only and multi-line.
    explicit ConversationText(ConversationView *view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast is needed before the pointer becomes void*: with two base classes the text
        // interface lies at another address than the object itself.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.editable = false;
        return s;
    }

    void selection(int, int *start, int *end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    // The caret is reported at the end of the text, where appended lines arrive.
    int cursorPosition() const override { return characterCount(); }
    void setCursorPosition(int) override {}
    int characterCount() const override
    {
        const qsizetype count = view()->lineCount();
        if (count == 0)
            return 0;
        // Only the last line's start and length are needed. For the lines "ab" and "cde" the
        // starts are 0 and 3, so the count is 3 + 3 = 6. The sum is 64-bit and capped, as the
        // interface counts in int.
        return int(std::min<qint64>(startOf(count - 1) + view()->line(count - 1).size(), INT_MAX));
    }
    QString text(int start, int end) const override
    {
        const qsizetype count = view()->lineCount();
        if (count == 0 || end <= start)
            return {};
        // Called for its effect: it fills m_starts for all lines, which the search below relies
        // on.
        startOf(count - 1);
        QString out;
        const auto first = std::upper_bound(m_starts.begin(), m_starts.begin() + count, qint64(start)) - 1;
        for (qsizetype line = std::max<qsizetype>(0, first - m_starts.begin()); line < count; ++line) {
            const qint64 lineStart = m_starts[line];
            if (lineStart >= end)
                break;
            // The line break belongs to the line before it, and the last line has none. For "ab"
            // and "cde", text(1, 4) takes "b\n" from the first line and "c" from the second.
            const QString full = view()->line(line) + (line + 1 < count ? QStringLiteral("\n") : QString());
            const qint64 from = std::max<qint64>(start, lineStart) - lineStart;
            out += full.mid(from, std::min<qint64>(end, lineStart + full.size()) - lineStart - from);
        }
        return out;
    }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *start, int *end) const override
    {
        *start = *end = offset;
        return {};
    }

private:
    ConversationView *view() const { return static_cast<ConversationView *>(widget()); }

    qint64 startOf(qsizetype line) const
    {
        if (const qsizetype earlierEnd = view()->earlierLinesEnd(); earlierEnd != m_earlierEnd) {
            // Lines up to the first inserted one start where they did.
            const qsizetype firstMoved = std::min(earlierEnd, m_earlierEnd) + 1;
            if (qsizetype(m_starts.size()) > firstMoved)
                m_starts.resize(size_t(firstMoved));
            m_earlierEnd = earlierEnd;
        }
        if (m_starts.empty())
            m_starts.push_back(0);
        // Each start is the previous one plus that line's length and one for the line break, so
        // the offsets rise strictly, as the binary search needs.
        while (qsizetype(m_starts.size()) <= line) {
            const qsizetype previous = qsizetype(m_starts.size()) - 1;
            m_starts.push_back(m_starts.back() + view()->line(previous).size() + 1);
        }
        return m_starts[line];
    }

    // Element i is the start of line i. Mutable because the const queries fill it as they need it.
    mutable std::vector<qint64> m_starts;
    mutable qsizetype m_earlierEnd = 0; // the view's, when the offsets were counted
};

std::function<void(QWidget *, const QString &)> &listener()
{
    static std::function<void(QWidget *, const QString &)> l;
    return l;
}

// Null tells Qt that this factory does not handle the class, so it goes on to other ones.
QAccessibleInterface *conversationFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("ConversationView") && object && object->isWidgetType())
        return new ConversationText(static_cast<ConversationView *>(object));
    return nullptr;
}

} // namespace

void installConversationText()
{
    static const bool installed = [] {
        QAccessible::installFactory(conversationFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void announce(QWidget *source, const QString &text)
{
    if (!source || text.isEmpty())
        return;
    // Called before the check for an active screen reader, so the listener hears the note either
    // way.
    if (listener())
        listener()(source, text);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(source, text);
    QAccessible::updateAccessibility(&event);
#else
    // Nobody listens: spare the view the counting of its text.
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(source);
    if (iface && iface->textInterface()) {
        const int end = iface->textInterface()->characterCount();
        // With 6 characters in the view and a 3-character note, the insertion is reported at
        // offset 3. The floor of 0 covers a note longer than the text.
        QAccessibleTextInsertEvent event(source, std::max(0, end - int(text.size())), text);
        QAccessible::updateAccessibility(&event);
    } else {
        source->setAccessibleDescription(text);
    }
#endif
}

void setListener(std::function<void(QWidget *, const QString &)> l) { listener() = std::move(l); }

} // namespace Announcer
