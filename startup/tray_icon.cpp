#include "startup/tray_icon.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "core/system/version.h"
#include "framework/windows/c_bartender.h"
#include "framework/windows/menu_tables.h"
#include "framework/windows/menu_texts.h"
#include "startup/main_frame_window.h"

namespace pelrano {

namespace {

// The program's icon: a blue rounded square with a white "P".
QIcon programIcon()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x1E, 0x5A, 0xA8));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(44);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("P"));
    painter.end();
    return QIcon(pixmap);
}

} // namespace

TrayIcon::TrayIcon(MainFrameWindow& window, CommandHandler onCommand)
    : m_window(window), m_onCommand(std::move(onCommand))
{
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::addTrayIcon()
{
    if (m_shown)
        return true;
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    if (!m_icon) {
        m_icon = std::make_unique<QSystemTrayIcon>(programIcon());
        m_icon->setToolTip(QString::fromUtf8(kProgramName));
        connect(m_icon.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        iconClicked();
                });
    }
    m_icon->show();
    if (!m_icon->isVisible())
        return false;
    m_shown = true;
    m_window.setHidesOnClose(true);
    if (!m_menu)
        makeMenu();
    return true;
}

void TrayIcon::removeTrayIcon()
{
    if (!m_shown)
        return;
    m_icon->hide();
    m_shown = false;
    m_window.setHidesOnClose(false);
}

void TrayIcon::iconClicked()
{
    m_window.bringForward();
}

std::unique_ptr<QMenu> TrayIcon::loadTrayMenu()
{
    std::unique_ptr<QMenu> menu = loadBuiltInMenu(kTrayMenuId);
    translateMenu(menu.get());
    return menu;
}

void TrayIcon::retranslate()
{
    if (m_menu)
        makeMenu();
}

void TrayIcon::makeMenu()
{
    std::unique_ptr<QMenu> menu = loadTrayMenu();
    connect(menu.get(), &QMenu::triggered, this, [this](QAction* action) {
        if (m_onCommand)
            m_onCommand(action->data().toInt());
    });
    m_icon->setContextMenu(menu.get());
    // The icon lets go of the old menu before it is deleted.
    m_menu = std::move(menu);
}

} // namespace pelrano
