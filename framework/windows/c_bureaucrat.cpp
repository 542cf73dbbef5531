/*
 * Passes commands, keys, task bookkeeping and change flags along a chain of next handlers. At the
 * end of the chain a request is dropped or answered with false. One file-level pointer names the
 * current command target: BecomeTarget and the destructor hand it over with notices to those
 * concerned, while setCurrentCommandTarget overwrites it silently.
 */
#include "framework/windows/c_bureaucrat.h"

#include "framework/loop/idle_sleep.h"

namespace pelrano {

namespace {
CBureaucrat* g_commandTarget = nullptr;
}

CBureaucrat* currentCommandTarget()
{
    return g_commandTarget;
}

void setCurrentCommandTarget(CBureaucrat* target)
{
    g_commandTarget = target;
}

ClassId CBureaucrat::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CBureaucrat::CBureaucrat(CBureaucrat* nextHandler) : m_nextHandler(nextHandler)
{
}

CBureaucrat::~CBureaucrat()
{
    // A virtual call on this object now reaches CBureaucrat's own BecomeTarget, so when the next
    // handler takes over and asks this object to resign, no subclass override can refuse. The next
    // handler must still be alive here.
    if (g_commandTarget != this)
        return;
    if (m_nextHandler != nullptr)
        m_nextHandler->BecomeTarget(true);
    // A target without a next handler (or whose handler refused) must not stay the target
    // once it is gone.
    if (g_commandTarget == this)
        g_commandTarget = nullptr;
}

CBureaucrat* CBureaucrat::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CBureaucrat*>(CCollaborator::IsA(id));
}

void CBureaucrat::Notify(std::unique_ptr<CTask> task)
{
    if (m_nextHandler != nullptr)
        m_nextHandler->Notify(std::move(task));
}

void CBureaucrat::RememberLastTask(std::unique_ptr<CTask> task)
{
    if (m_nextHandler != nullptr)
        m_nextHandler->RememberLastTask(std::move(task));
}

bool CBureaucrat::OwnsLastTask()
{
    return m_nextHandler != nullptr && m_nextHandler->OwnsLastTask();
}

bool CBureaucrat::IsChanged()
{
    return m_nextHandler != nullptr && m_nextHandler->IsChanged();
}

void CBureaucrat::SetChanged(bool changed)
{
    if (m_nextHandler != nullptr)
        m_nextHandler->SetChanged(changed);
}

void CBureaucrat::RevertChanged()
{
    if (m_nextHandler != nullptr)
        m_nextHandler->RevertChanged();
}

void CBureaucrat::HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event)
{
    if (m_nextHandler != nullptr)
        m_nextHandler->HandleKeyDown(character, keyCode, event);
}

void CBureaucrat::HandleKeyRepeat(char16_t character, std::int32_t keyCode, const EventRecord* event)
{
    if (m_nextHandler != nullptr)
        m_nextHandler->HandleKeyRepeat(character, keyCode, event);
}

void CBureaucrat::HandleKeyUp(char16_t character, std::int32_t keyCode, const EventRecord* event)
{
    if (m_nextHandler != nullptr)
        m_nextHandler->HandleKeyUp(character, keyCode, event);
}

void CBureaucrat::ExecuteCommand(std::int32_t command)
{
    if (m_nextHandler != nullptr)
        m_nextHandler->ExecuteCommand(command);
}

void CBureaucrat::RefreshMenus()
{
    if (m_nextHandler != nullptr)
        m_nextHandler->RefreshMenus();
}

void CBureaucrat::IdleSleep(std::int32_t*)
{
}

bool CBureaucrat::BecomeTarget(bool become)
{
    setIdleSleep(0);
    // Resigning leaves g_commandTarget alone, because an object taking over has already replaced
    // it.
    if (!become) {
        NotifyDependents(kResignedTarget, nullptr);
        return true;
    }
    if (g_commandTarget == this)
        return true;
    // The pointer changes before the previous target is asked, so code running during the
    // resignation already sees the new target. A refusal puts the old pointer back, and no
    // kBecameTarget notice goes out.
    CBureaucrat* previous = g_commandTarget;
    g_commandTarget = this;
    if (previous != nullptr && !previous->BecomeTarget(false)) {
        g_commandTarget = previous;
        return false;
    }
    NotifyDependents(kBecameTarget, nullptr);
    return true;
}

void CBureaucrat::NotifyDependents(NotificationCode reason, void* info)
{
    // The next handler hears of the change before the dependents do, with this object as the
    // provider.
    if (m_nextHandler != nullptr)
        m_nextHandler->DependencyChanged(this, reason, info);
    CCollaborator::NotifyDependents(reason, info);
}

void CBureaucrat::DependencyChanged(CCollaborator* provider, NotificationCode reason, void* info)
{
    // The original provider is kept, so a handler further up still learns who sent the notice.
    if (m_nextHandler != nullptr)
        m_nextHandler->DependencyChanged(provider, reason, info);
}

} // namespace pelrano
