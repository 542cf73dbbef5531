/*
 * Turns done and total counts into phase changes on the display: a progress call works out a
 * fraction for the show method of its direction, which here uses only the change of mode and
 * leaves the fraction to overrides.
 */
#include "server/client/network_server_status_ui.h"

namespace pelrano {

namespace {

float fractionOf(std::int64_t done, std::int64_t total)
{
    // A total of 0 or less gives 0 instead of a division by zero; 50 of 200 gives 0.25.
    return total > 0 ? static_cast<float>(done) / static_cast<float>(total) : 0.0F;
}

} // namespace

void NetworkServerStatusUI::writeProgress(std::int64_t done, std::int64_t total)
{
    showSending(fractionOf(done, total));
}

void NetworkServerStatusUI::showSending(float)
{
    if (m_mode == kModeSending)
        return;
    m_mode = kModeSending;
    if (!m_sendingText.isEmpty())
        showText(m_sendingText);
}

void NetworkServerStatusUI::readProgress(std::int64_t done, std::int64_t total)
{
    showReceiving(fractionOf(done, total));
}

void NetworkServerStatusUI::showReceiving(float)
{
    if (m_mode == kModeReceiving)
        return;
    m_mode = kModeReceiving;
    if (!m_receivingText.isEmpty())
        showText(m_receivingText);
}

void NetworkServerStatusUI::setReceivingText(const UString& text)
{
    m_receivingText = text;
    // Unlike on entering the mode, an empty text is passed on too.
    if (m_mode == kModeReceiving)
        showText(text);
}

void NetworkServerStatusUI::setSendingText(const UString& text)
{
    m_sendingText = text;
    if (m_mode == kModeSending)
        showText(text);
}

} // namespace pelrano
