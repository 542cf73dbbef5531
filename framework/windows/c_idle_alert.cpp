/*
 * Turns a text into an alert shown from a later idle pass, or into a log line when there is no
 * application. queueIdleAlert chooses the route by thread; the chore made on another thread
 * carries the text over and registers a CIdleAlert when it runs. Each chore copies the text, so
 * the caller's string need not outlive the call.
 */
#include "framework/windows/c_idle_alert.h"

#include <memory>
#include <string>
#include <string_view>

#include "core/text/app_hooks.h"
#include "framework/loop/framework_hooks.h"
#include "framework/loop/urgent_chore_queue.h"
#include "framework/windows/c_application.h"

namespace pelrano {

namespace {

std::int32_t g_showing = 0;

// The view points into the buffer, so it holds only as long as the buffer does.
std::string_view pascalText(const unsigned char* pascal)
{
    return {reinterpret_cast<const char*>(pascal + 1), pascal[0]};
}

// Carries a deferred alert's text from another thread to the main thread.
class IdleAlertHandOver : public CChore {
public:
    explicit IdleAlertHandOver(const char* text) { copyCToPascal(m_text, text); }

    void RunChore(std::int32_t* /*sleep*/) override
    {
        if (CApplication::instance() == nullptr) {
            logCoreLine(pascalText(m_text));
            return;
        }
        CApplication::instance()->AddOwnedIdleChore(std::make_unique<CIdleAlert>(m_text));
    }

private:
    unsigned char m_text[kPascalBufferSize];
};

} // namespace

CIdleAlert::CIdleAlert(const unsigned char* pascalText)
{
    copyPascal(m_text, pascalText);
}

CIdleAlert::CIdleAlert(const char* text)
{
    copyCToPascal(m_text, text);
}

void CIdleAlert::RunChore(std::int32_t* /*sleep*/)
{
    // Owns this object until the function returns or throws, so `this` stays valid through Show.
    const std::unique_ptr<CChore> self = CApplication::instance()->TakeIdleChore(this);
    if (g_showing >= kMaxShowing)
        return;
    // Counted around Show because nested idle passes run inside it: with five open, a sixth run
    // finds 5 and returns.
    ++g_showing;
    try {
        Show();
    } catch (...) {
        // A failed Show must give its slot back.
        --g_showing;
        throw;
    }
    --g_showing;
}

void CIdleAlert::Show()
{
    if (isServiceMode()) {
        logCoreLine(pascalText(m_text));
        return;
    }
    CApplication::instance()->ShowAlertText(pascalText(m_text));
}

std::int32_t CIdleAlert::ShowingCount()
{
    return g_showing;
}

void queueIdleAlert(const char* text)
{
    if (CApplication::instance() == nullptr) {
        unsigned char line[kPascalBufferSize];
        copyCToPascal(line, text);
        logCoreLine(pascalText(line));
        return;
    }
    if (CApplication::IsMainThread()) {
        CApplication::instance()->AddOwnedIdleChore(std::make_unique<CIdleAlert>(text));
        return;
    }
    queueUrgentChore(std::make_unique<IdleAlertHandOver>(text));
}

} // namespace pelrano
