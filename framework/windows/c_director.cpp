/*
 * Runs a tree of window controllers: each owner keeps a list of directors, and a director is
 * itself an owner that may also own a window. Activation and deactivation notices climb from a
 * director through its supervisors, while suspend, resume and close requests go down the lists.
 * Closing ends in self-deletion, and a director's destructor takes it out of its supervisor's
 * list, which can make an empty supervisor close in turn. Code that has called Close must
 * therefore not use the director after a true result.
 */
#include "framework/windows/c_director.h"

#include <algorithm>
#include <vector>

#include "framework/loop/idle_sleep.h"
#include "framework/loop/notification_code.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_desktop.h"
#include "framework/windows/c_pane.h"
#include "framework/windows/c_window.h"
#include "framework/windows/menu_link.h"

namespace pelrano {

namespace {

constexpr std::int16_t kDirectorBlockSize = 3;
constexpr std::int32_t kCloseCommand = 4;

// Not owned. Notify and RememberLastTask set it, and WindowGone clears it when that window goes,
// so it does not dangle.
CWindow* g_lastTaskWindow = nullptr;

} // namespace

CWindow* lastTaskWindow()
{
    return g_lastTaskWindow;
}

// ---- CDirectorOwner

ClassId CDirectorOwner::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CDirectorOwner::CDirectorOwner(CBureaucrat* nextHandler) : CBureaucrat(nextHandler)
{
}

CDirectorOwner::~CDirectorOwner()
{
    // Each deleted director removes itself from the list, which may drop the list: take it.
    std::unique_ptr<CPtrArray<CDirector>> directors = std::move(m_directors);
    // In this destructor the CDirector part is already gone, so the children's RemoveDirector
    // calls reach the CDirectorOwner version, find no list and return. The override that may call
    // Close does not run.
    if (directors)
        directors->DisposeAll();
}

CDirectorOwner* CDirectorOwner::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CDirectorOwner*>(CBureaucrat::IsA(id));
}

void CDirectorOwner::AddDirector(CDirector* director)
{
    if (!m_directors)
        m_directors = std::make_unique<CPtrArray<CDirector>>(kDirectorBlockSize);
    m_directors->Add(director);
}

void CDirectorOwner::RemoveDirector(CDirector* director)
{
    if (!m_directors)
        return;
    m_directors->Remove(director);
    if (m_directors->GetNumItems() == 0)
        m_directors.reset();
}

void CDirectorOwner::OnDirectorActivated(CDirector* director)
{
    // Keeps the list in order of latest activation, so closeSupervised asks the most recently
    // activated director first.
    if (m_directors)
        m_directors->MoveToFront(director);
    m_active = true;
}

void CDirectorOwner::OnDirectorDeactivated(CDirector*)
{
    m_active = false;
}

void CDirectorOwner::Suspend()
{
    // The list is tested again on every pass because a call may remove directors and drop the
    // list.
    for (std::int32_t i = 1; m_directors && i <= m_directors->GetNumItems(); ++i)
        m_directors->ItemAt(i)->Suspend();
}

void CDirectorOwner::Resume()
{
    for (std::int32_t i = 1; m_directors && i <= m_directors->GetNumItems(); ++i)
        m_directors->ItemAt(i)->Resume();
}

bool CDirectorOwner::Quit()
{
    return CloseAllDirectors(true);
}

bool CDirectorOwner::CloseAllDirectors(bool quitting)
{
    return closeSupervised(quitting);
}

bool CDirectorOwner::closeSupervised(bool quitting)
{
    // A director that closed left the list. One that agreed but stays (a modal dialog ending
    // its run with the quit command, deleted by its caller) is not asked again.
    std::vector<CDirector*> agreed;
    // Scans from position 1 each time, since a Close can change the list. With A, B, C: A is
    // deleted, B agrees but stays and is noted, C is asked next, and then null ends the loop.
    const auto nextToClose = [this, &agreed]() -> CDirector* {
        for (std::int32_t i = 1; m_directors && i <= m_directors->GetNumItems(); ++i)
            if (CDirector* director = m_directors->ItemAt(i);
                std::find(agreed.begin(), agreed.end(), director) == agreed.end())
                return director;
        return nullptr;
    };
    while (CDirector* next = nextToClose()) {
        if (!next->Close(quitting))
            return false;
        // The director may already be deleted here, so its pointer is only compared, never
        // followed.
        for (std::int32_t i = 1; m_directors && i <= m_directors->GetNumItems(); ++i)
            if (m_directors->ItemAt(i) == next)
                agreed.push_back(next);
    }
    return true;
}

// ---- CDirector

ClassId CDirector::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

// The director is its own first target, so Activate has something to make the target before any
// pane has been one.
CDirector::CDirector(CDirectorOwner* supervisor) : CDirectorOwner(supervisor), m_lastTarget(this)
{
    if (supervisor != nullptr)
        supervisor->AddDirector(this);
}

CDirector::~CDirector()
{
    if (CWindow* window = m_window; OwnsWindow(window)) {
        // Cleared before the delete, so that calls coming back while the window is destroyed find
        // no window here.
        m_window = nullptr;
        delete window;
    }
    CDirector::RememberLastTask(nullptr);
    // Comes last because the supervisor may close and delete itself when this was its last
    // director and it has no window.
    if (CDirectorOwner* owner = supervisor())
        owner->RemoveDirector(this);
}

CDirector* CDirector::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CDirector*>(CDirectorOwner::IsA(id));
}

CDirectorOwner* CDirector::supervisor() const
{
    CBureaucrat* next = GetNextHandler();
    return next != nullptr ? static_cast<CDirectorOwner*>(next->IsA(CDirectorOwner::classId())) : nullptr;
}

void CDirector::Activate()
{
    if (!IsOwnerActive()) {
        // Set before BecomeTarget, because DependencyChanged records a new target only while the
        // director is active.
        setOwnerActive(true);
        if (m_window != nullptr) {
            if (!m_lastTarget->BecomeTarget(true))
                return;
            setIdleSleep(0);
        }
    }
    // Reached even when the director was already active, so the supervisors' list order is still
    // brought up to date.
    if (CDirectorOwner* owner = supervisor())
        owner->OnDirectorActivated(this);
}

void CDirector::Deactivate()
{
    if (IsOwnerActive()) {
        setOwnerActive(false);
        if (currentCommandTarget() == this && GetNextHandler() != nullptr &&
            !GetNextHandler()->BecomeTarget(true))
            return;
    }
    if (CDirectorOwner* owner = supervisor())
        owner->OnDirectorDeactivated(this);
}

void CDirector::CloseWindow(CWindow* window)
{
    if (window == m_window) {
        Close(false);
        return;
    }
    delete window;
    if (m_window == nullptr && CountDirectors() == 0)
        Close(false);
}

void CDirector::WindowActivated(CWindow*)
{
    Activate();
}

void CDirector::WindowDeactivated(CWindow*)
{
    Deactivate();
}

bool CDirector::OwnsWindow(const CWindow* window) const
{
    return window != nullptr && window->GetNextHandler() == this;
}

CView* CDirector::FindSubviewWithId(std::int32_t id)
{
    return m_window != nullptr ? m_window->FindSubviewWithId(id) : nullptr;
}

void CDirector::SetTitle(const char* title)
{
    if (m_window != nullptr)
        m_window->SetTitle(title);
}

void CDirector::WindowGone(CWindow* window)
{
    if (window == m_window)
        m_window = nullptr;
    if (window == g_lastTaskWindow)
        g_lastTaskWindow = nullptr;
}

bool CDirector::Close(bool quitting)
{
    if (m_closing)
        return false;
    // While this is set, the RemoveDirector override does not start a second Close when the last
    // sub-director leaves, so the object is deleted once, below. It stays set on success.
    m_closing = true;
    try {
        if (!closeSupervised(quitting)) {
            m_closing = false;
            return false;
        }
    } catch (...) {
        m_closing = false;
        throw;
    }
    delete this;
    return true;
}

void CDirector::DependencyChanged(CCollaborator* provider, NotificationCode reason, void* info)
{
    if (IsOwnerActive() && reason == kBecameTarget) {
        if (provider->IsA(CDirector::classId()) != nullptr)
            return;
        // Panes are handled before the general bureaucrat case, so a pane in another director's
        // window is not recorded. The climb stops at the view directly inside the desktop, which
        // is the window for a pane at any depth.
        if (auto* pane = static_cast<CPane*>(provider->IsA(CPane::classId()))) {
            CView* top = pane;
            while (top->GetEnclosure() != nullptr && top->GetEnclosure() != CDesktop::instance())
                top = top->GetEnclosure();
            if (OwnsWindow(dynamic_cast<CWindow*>(top)))
                m_lastTarget = pane;
            return;
        }
        if (auto* bureaucrat = static_cast<CBureaucrat*>(provider->IsA(CBureaucrat::classId())))
            m_lastTarget = bureaucrat;
        return;
    }
    CBureaucrat::DependencyChanged(provider, reason, info);
}

void CDirector::Notify(std::unique_ptr<CTask> task)
{
    // Read before the task is moved away below, after which the pointer would be null.
    g_lastTaskWindow = task ? m_window : nullptr;
    if (task)
        SetChanged(true);
    if (CApplication* application = CApplication::instance())
        application->RememberLastTask(std::move(task));
}

void CDirector::RememberLastTask(std::unique_ptr<CTask> task)
{
    g_lastTaskWindow = task ? m_window : nullptr;
    if (CApplication* application = CApplication::instance())
        application->RememberLastTask(std::move(task));
}

bool CDirector::OwnsLastTask()
{
    CDesktop* desktop = CDesktop::instance();
    // The null test on m_window matters: without it, no window and no last task would compare
    // equal.
    return m_window != nullptr && desktop != nullptr && desktop->GetFrontWindow() == m_window &&
           g_lastTaskWindow == m_window && m_window->IsVisible();
}

void CDirector::SetChanged(bool changed)
{
    // Holds one step of history. From unchanged, SetChanged(true) then RevertChanged gives
    // unchanged; after two SetChanged(true) calls the previous value is also true, so a revert
    // leaves it changed.
    m_previousChanged = m_changed;
    m_changed = changed;
    CBureaucrat::SetChanged(changed);
}

bool CDirector::IsChanged()
{
    return m_changed || CBureaucrat::IsChanged();
}

void CDirector::RevertChanged()
{
    SetChanged(m_previousChanged);
    CBureaucrat::RevertChanged();
}

void CDirector::ExecuteCommand(std::int32_t command)
{
    if (command == kCloseCommand && m_window != nullptr) {
        m_window->Close();
        return;
    }
    CBureaucrat::ExecuteCommand(command);
}

void CDirector::RefreshMenus()
{
    CBureaucrat::RefreshMenus();
    if (m_window != nullptr || CountDirectors() > 0)
        if (CApplication* application = CApplication::instance(); application && application->GetMenuBar())
            application->GetMenuBar()->EnableCommand(kCloseCommand);
}

void CDirector::RemoveDirector(CDirector* director)
{
    CDirectorOwner::RemoveDirector(director);
    // May delete this director, so nothing may follow it here.
    if (m_window == nullptr && CountDirectors() == 0 && !m_closing)
        Close(false);
}

void CDirector::OnDirectorActivated(CDirector* director)
{
    CDirectorOwner::OnDirectorActivated(director);
    // Passes itself, not the sub-director, so at every level the branch holding the active
    // director moves to the front.
    if (CDirectorOwner* owner = supervisor())
        owner->OnDirectorActivated(this);
}

void CDirector::OnDirectorDeactivated(CDirector* director)
{
    CDirectorOwner::OnDirectorDeactivated(director);
    if (CDirectorOwner* owner = supervisor())
        owner->OnDirectorDeactivated(this);
}

void CDirector::Suspend()
{
    CDirectorOwner::Suspend();
    if (IsOwnerActive() && OwnsWindow(m_window) && m_window->IsActive()) {
        m_window->Deactivate();
        // Deactivating the window can clear the mark through WindowDeactivated, so it is put back
        // for Resume to find.
        setOwnerActive(true);
        m_suspendedActive = true;
    }
}

void CDirector::Resume()
{
    CDirectorOwner::Resume();
    if (IsOwnerActive() && OwnsWindow(m_window) && m_suspendedActive) {
        // Cleared first, since Activate skips restoring the last target when the director already
        // counts as active.
        setOwnerActive(false);
        m_window->Activate();
        m_suspendedActive = false;
    }
}

void CDirector::SetSuspendedMarks(bool active)
{
    // Sets both marks that Resume tests, without touching the window or the command target.
    setOwnerActive(active);
    m_suspendedActive = active;
}

} // namespace pelrano
