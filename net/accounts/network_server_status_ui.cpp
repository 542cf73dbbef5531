#include "net/accounts/network_server_status_ui.h"

#include <string>

#include "core/bytes/data_buffer.h"
#include "core/system/logger.h"
#include "framework/views/c_title_pane.h"
#include "framework/windows/c_idle_alert.h"

namespace pelrano {

void NetworkServerStatusUI::writeProgress(std::int32_t done, std::int32_t total)
{
    showSending(total != 0 ? static_cast<float>(done) / static_cast<float>(total) : 0.0F);
}

void NetworkServerStatusUI::showSending(float /*fraction*/)
{
    if (m_mode == kModeSending)
        return;
    m_mode = kModeSending;
    if (!m_sendingText.isEmpty())
        showStatus(m_sendingText);
}

void NetworkServerStatusUI::readProgress(std::int32_t done, std::int32_t total)
{
    showReceiving(total != 0 ? static_cast<float>(done) / static_cast<float>(total) : 0.0F);
}

void NetworkServerStatusUI::showReceiving(float /*fraction*/)
{
    if (m_mode == kModeReceiving)
        return;
    m_mode = kModeReceiving;
    if (!m_receivingText.isEmpty())
        showStatus(m_receivingText);
}

void NetworkServerStatusUI::setReceivingText(const UString& text)
{
    m_receivingText = text;
    if (m_mode == kModeReceiving)
        showStatus(m_receivingText);
}

EmailAccountManagerStatusUISettings::~EmailAccountManagerStatusUISettings()
{
    m_statusField.Hide();
}

void EmailAccountManagerStatusUISettings::setBusy(bool busy)
{
    m_statusField.SetVisible(busy);
}

void EmailAccountManagerStatusUISettings::showStatus(const UString& text)
{
    m_statusField.SetText(text);
    m_statusField.Show();
}

void EmailAccountManagerStatusUISettings::showError(const UString& text, const UString& /*detail*/,
                                                    DataBuffer& log)
{
    queueIdleAlert(text.text8());
    m_applicationLog.log(log);
}

} // namespace pelrano
