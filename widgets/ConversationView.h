#pragma once

#include "widgets/LineStore.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QRect>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <unordered_map>
#include <vector>

class QTextLayout;

// The read-only conversation view. It keeps its lines compactly and lays out only the lines it
// shows, so a joining copy can take a million lines at once. The vertical scroll bar counts
// whole lines: its value is the first line shown, and at its maximum the last line is whole at
// the bottom. Background and text come from the viewport's Base and Text palette roles.
class ConversationView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ConversationView(QWidget *parent = nullptr);
    ~ConversationView() override;

    // The lines the view starts with; earlier lines are inserted after them.
    void setLines(const QStringList &lines);
    // One batch at a time; lines off screen are not laid out.
    void appendLines(const QStringList &lines);
    // Lines that come before every appended line (and after those inserted this way before
    // them), for a conversation shown from its end. What the reader looks at stays in place.
    void insertEarlierLines(const QStringList &lines);
    // Where the next earlier lines go.
    qsizetype earlierLinesEnd() const { return m_earlierEnd; }

    qsizetype lineCount() const { return m_lines.lineCount(); }
    // The lines shown, for a reader that must see exactly these (the shadow log).
    const LineStore &lineStore() const { return m_lines; }
    QString line(qsizetype index) const { return m_lines.line(index); }
    QStringList lines() const;
    QString toPlainText() const;

    // Where a line is drawn in viewport coordinates; an empty rectangle when it is not drawn.
    QRect lineRect(qsizetype index) const;
    bool isLineFullyVisible(qsizetype index) const;

    // Marks over found text, drawn over the lines without changing them; sorted by line, then
    // start. `current` (an index into them, or -1) is drawn apart from the rest.
    struct Highlight {
        qsizetype line = 0;
        int start = 0;
        int length = 0;
        auto operator<=>(const Highlight &) const = default;
    };
    void setHighlights(std::vector<Highlight> highlights, qsizetype current = -1);
    // Brings a line into view, a little below the top when the view can scroll that far.
    void revealLine(qsizetype index);
    // Room above the lines for a bar laid over the view (0 gives it back).
    void reserveTop(int pixels);

    bool hasSelection() const { return m_anchor != m_cursor; }
    QString selectedText() const;

    // The nick whose mentions in others' lines are marked: this copy's own, once joined.
    void setCalledName(const QString &nick);
    const QString &calledName() const { return m_calledName; }
    static QColor calledOutColour();

    // The link drawn at a point of the viewport; empty where there is none.
    QUrl linkAt(const QPoint &point) const;

public slots:
    void selectAll();
    void copy() const;

signals:
    // A link clicked (pressed and released on it, without selecting).
    void linkActivated(const QUrl &url);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    struct Position {
        qsizetype line = 0;
        int column = 0;
        auto operator<=>(const Position &) const = default;
    };
    struct PlacedLine {
        qsizetype index;
        int top;
        int height;
    };

    QTextLayout &layoutOf(qsizetype index) const;
    int heightOf(qsizetype index) const;
    int layoutWidth() const;
    int availableHeight() const;
    std::vector<PlacedLine> placedLines() const;
    void updateScrollRange();
    void forgetLayouts();
    void relayout();
    void dropLayoutsOffScreen(const std::vector<PlacedLine> &placed);
    Position positionAt(const QPoint &point) const;
    void selectWordAt(const Position &position);
    // Moves within a first line taller than the viewport; false when there is no room to move.
    bool scrollWithinFirstLine(int pixels);

    LineStore m_lines;
    qsizetype m_earlierEnd = 0; // where the next earlier lines go
    // Only lines on screen and the few at the end (which set the scroll range) are laid out.
    mutable std::unordered_map<qsizetype, std::unique_ptr<QTextLayout>> m_layouts;
    qsizetype m_tailFirst = 0; // the first line shown at the scroll bar's maximum
    bool m_tallTail = false;   // the last line alone is taller than the viewport
    int m_firstLineOffset = 0; // pixels of a tall first line scrolled out at the top
    Position m_anchor;
    Position m_cursor;
    std::vector<Highlight> m_highlights;
    qsizetype m_currentHighlight = -1;
    bool m_selecting = false;
    QUrl m_pressedLink;
    QString m_calledName;
};
