#pragma once

#include <QList>
#include <QString>
#include <QWidget>

// A status bar in the component library's manner: a row of panels, each with a text and a width,
// the last one reaching to the right end. Without panels it shows one text across its width.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int DefaultPanelWidth = 50;

    explicit StatusBar(QWidget *parent = nullptr);

    // Adds a panel of the default width; returns its index.
    int addPanel(const QString &text);
    int panelCount() const { return int(m_panels.size()); }
    QString panelText(int index) const;
    int panelWidth(int index) const; // as set; the last panel is drawn wider, to the bar's end
    void setPanelText(int index, const QString &text);
    void setPanelWidth(int index, int width);
    // Keeps the first `count` panels and drops the rest.
    void truncatePanels(int count);
    // Where a panel is drawn, in the bar's coordinates.
    QRect panelRect(int index) const;

    // The one text shown while the bar has no panels.
    QString simpleText() const { return m_simpleText; }
    void setSimpleText(const QString &text);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Panel {
        QString text;
        int width = DefaultPanelWidth;
    };
    bool validIndex(int index) const { return index >= 0 && index < m_panels.size(); }
    void drawField(QPainter &painter, const QRect &rect, const QString &text) const;

    QList<Panel> m_panels;
    QString m_simpleText;
};
