/*
 * Puts the chat's icon and menu in the tray and draws the unseen count onto the icon. Construction
 * shows nothing: show builds both, once. A count set before that is only stored, and show starts
 * from it. Menu choices go out as signals for others to act on, while a click on the icon may also
 * hide the window directly.
 */
#include "app/TrayIcon.h"

#include "app/Attention.h"
#include "widgets/ErrorDisplay.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QWidget>

// The application's icon is taken here, so it must be set before this object is made.
TrayIcon::TrayIcon(QWidget *window, QObject *parent)
    : QObject(parent ? parent : window), m_window(window), m_plainIcon(QApplication::windowIcon())
{
}

TrayIcon::~TrayIcon()
{
    // The icon first: it points at its menu until it goes.
    delete m_icon;
    delete m_menu;
}

bool TrayIcon::available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool TrayIcon::isShown() const { return m_icon && m_icon->isVisible(); }

QString TrayIcon::toolTipFor(int unseen)
{
    return unseen > 0 ? QStringLiteral("Czatowik: ") + attention::unseenTitle(unseen) : QStringLiteral("Czatowik");
}

void TrayIcon::show()
{
    if (m_icon || !available())
        return;
    // The menu gets no parent and setContextMenu does not take ownership, which leaves deleting it
    // to the destructor.
    m_menu = new QMenu();
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    QAction *showItem = m_menu->addAction(QStringLiteral("Pokaż okno"));
    showItem->setObjectName(QStringLiteral("trayShowItem"));
    connect(showItem, &QAction::triggered, this, &TrayIcon::showWindowRequested);
    QAction *leaveItem = m_menu->addAction(QStringLiteral("Opuść czat"));
    leaveItem->setObjectName(QStringLiteral("trayLeaveItem"));
    connect(leaveItem, &QAction::triggered, this, &TrayIcon::leaveRequested);

    m_icon = new QSystemTrayIcon(iconFor(m_unseen), this);
    m_icon->setObjectName(QStringLiteral("trayIcon"));
    m_icon->setToolTip(toolTipFor(m_unseen));
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        ErrorDisplay::guarded([&] { onActivated(reason); });
    });
    m_icon->show();
}

void TrayIcon::setUnseen(int unseen)
{
    m_unseen = unseen;
    if (!m_icon)
        return;
    m_icon->setIcon(iconFor(unseen));
    m_icon->setToolTip(toolTipFor(unseen));
}

void TrayIcon::onActivated(int reason)
{
    // Other activations, such as a middle click or the request for the menu, leave the window as
    // it is.
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
        return;
    // A window in front goes out of sight; one hidden, minimised or behind others comes forward.
    if (m_window->isVisible() && !m_window->isMinimized() && m_window->isActiveWindow())
        m_window->hide();
    else
        emit showWindowRequested();
}

QIcon TrayIcon::iconFor(int unseen) const
{
    if (unseen <= 0)
        return m_plainIcon;
    // The count on a red disc over the icon's lower right, as messengers show it.
    QPixmap pixmap = m_plainIcon.pixmap(64, 64);
    // Without an application icon the count is drawn on an empty picture, so it still shows.
    if (pixmap.isNull()) {
        pixmap = QPixmap(64, 64);
        pixmap.fill(Qt::transparent);
    }
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(26, 26, 38, 38);
    painter.setBrush(QColor(200, 30, 30));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(disc);
    QFont font = painter.font();
    font.setBold(true);
    // 99 is drawn whole at 24 pixels; 100 becomes the three characters 99+, drawn smaller to fit
    // the disc.
    font.setPixelSize(unseen > 99 ? 16 : 24);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(disc, Qt::AlignCenter, unseen > 99 ? QStringLiteral("99+") : QString::number(unseen));
    // Painting has to end before the pixmap is handed to the icon.
    painter.end();
    return QIcon(pixmap);
}
