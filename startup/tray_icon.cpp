#include "startup/tray_icon.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "core/version.h"
#include "framework/text_conversion.h"
#include "startup/main_frame_window.h"
#include "startup/menu_text.h"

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

void TrayIcon::makeMenu()
{
    struct Item {
        std::int32_t command;
        const char* text;
    };
    static constexpr Item kItems[] = {
        {kShowWindowCommand, "@SHOW_APPNAME..."}, {kSendToDeviceCommand, "@SEND_TO_DEVICE"},
        {kSettingsCommand, "@SETTINGS"},          {kCheckForUpdatesCommand, "@CHECK_FOR_UPDATES"},
        {kQuitCommand, "@QUIT_APPNAME"},
    };
    m_menu = std::make_unique<QMenu>();
    for (const Item& item : kItems) {
        QAction* action = m_menu->addAction(qstringOf(translateMenuText(item.text)));
        action->setData(item.command);
        std::int32_t command = item.command;
        connect(action, &QAction::triggered, this, [this, command] {
            if (m_onCommand)
                m_onCommand(command);
        });
    }
    m_icon->setContextMenu(m_menu.get());
}

} // namespace pelrano
