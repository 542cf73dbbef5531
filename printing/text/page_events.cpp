#include "printing/text/page_events.h"

#include <string>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/ustring.h"
#include "framework/printing/printed_document.h"
#include "printing/convert/cooperative_wait.h"
#include "printing/queue_step.h"

namespace pelrano {

void refuseTooManyPages()
{
    UString text = AppLanguage::lookup("ERR_TOO_MANY_PAGES");
    text.replaceAll("^0", UString(std::to_string(kMaxPrintPages).c_str()), false);
    throwAppException(AppException(kErrTooManyPages, text));
}

PageEvents::PageEvents(CooperativeWait* wait) : m_wait(wait)
{
    if (m_wait == nullptr) {
        m_ownWait = std::make_unique<SystemWait>();
        m_wait = m_ownWait.get();
    }
}

PageEvents::~PageEvents() = default;

void PageEvents::restart()
{
    m_served = m_wait->now();
}

bool PageEvents::serveDue(QueueStep* progressed)
{
    if (m_wait->now() - m_served < kServeSeconds)
        return false;
    if (progressed != nullptr)
        progressed->jobProgressed();
    // Woken first, the step serves what is waiting and returns without a pause.
    m_wait->wake();
    m_wait->serve();
    m_served = m_wait->now();
    return true;
}

} // namespace pelrano
