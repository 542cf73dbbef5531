#include "net/accounts/network_server_status_ui.h"

#include <string>

#include "core/bytes/data_buffer.h"
#include "core/system/logger.h"
#include "framework/views/c_title_pane.h"
#include "framework/windows/c_idle_alert.h"

namespace pelrano {

namespace {

float progressFraction(std::int64_t done, std::int64_t total)
{
    return total > 0 ? static_cast<float>(done) / static_cast<float>(total) : 0.0F;
}

} // namespace

void NetworkServerStatusUI::writeProgress(std::int64_t done, std::int64_t total)
{
    showSending(progressFraction(done, total));
}

void NetworkServerStatusUI::showSending(float /*fraction*/)
{
    if (m_mode == kModeSending)
        return;
    m_mode = kModeSending;
    if (!m_sendingText.isEmpty())
        showStatus(m_sendingText);
}

void NetworkServerStatusUI::readProgress(std::int64_t done, std::int64_t total)
{
    showReceiving(progressFraction(done, total));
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

void NetworkServerStatusUI::setSendingText(const UString& text)
{
    m_sendingText = text;
    if (m_mode == kModeSending)
        showStatus(m_sendingText);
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
