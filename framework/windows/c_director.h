#pragma once

#include <cstdint>
#include <memory>

#include "framework/memory/c_ptr_array.h"
#include "framework/windows/c_bureaucrat.h"

namespace pelrano {

class CDirector;
class CView;
class CWindow;

// A supervisor of directors: it owns the directors it supervises (a list made on the first
// AddDirector and dropped when it becomes empty), tracks whether one of them (for the
// application) or it itself (for a director) is active, passes suspension and resumption on
// to them, and closes them all when quitting. Main thread only.
class CDirectorOwner : public CBureaucrat {
public:
    explicit CDirectorOwner(CBureaucrat* nextHandler);
    // Deletes every supervised director (each one's own removal then finds nothing).
    ~CDirectorOwner() override;

    CDirectorOwner* IsA(ClassId id) override;

    // Appends the director (the list is made when needed); the owner then owns it.
    virtual void AddDirector(CDirector* director);
    // Removes the first occurrence (not deleted); the list goes when it is empty.
    virtual void RemoveDirector(CDirector* director);
    // Moves the director to the front of the list and sets the active flag.
    virtual void OnDirectorActivated(CDirector* director);
    // Clears the active flag.
    virtual void OnDirectorDeactivated(CDirector* director);
    // Every director's Suspend / Resume, first to last.
    virtual void Suspend();
    virtual void Resume();
    // CloseAllDirectors(true) through the virtual operation.
    virtual bool Quit();
    // While a first director is listed: its Close(quitting); false as soon as one refuses,
    // true when none is left.
    virtual bool CloseAllDirectors(bool quitting);

    CPtrArray<CDirector>* GetDirectors() const { return m_directors.get(); }
    std::int32_t CountDirectors() const { return m_directors ? m_directors->GetNumItems() : 0; }
    bool IsOwnerActive() const { return m_active; }

    static ClassId classId();

protected:
    // The CDirectorOwner form of CloseAllDirectors, for overrides that add to it.
    bool closeSupervised(bool quitting);
    void setOwnerActive(bool active) { m_active = active; }

private:
    std::unique_ptr<CPtrArray<CDirector>> m_directors;
    bool m_active = false;
};

// The controller of one window: between the window's views and its supervisor in the chain of
// command. It owns its window (when the window's next handler is the director), remembers the
// view of the window that was the command target last, keeps the changed flag for undo and
// closes itself (deleting itself, its window and its sub-directors) when asked and allowed.
// Made with new; a successful Close deletes it. Main thread only.
class CDirector : public CDirectorOwner {
public:
    // Registers with the supervisor (which becomes the next handler and owns the director).
    explicit CDirector(CDirectorOwner* supervisor);
    // Deletes its own window, forgets the last task (RememberLastTask(null)), leaves the
    // supervisor, then the sub-directors go.
    ~CDirector() override;

    CDirector* IsA(ClassId id) override;

    // Becomes active: the last target becomes the command target (Activate stops when it
    // refuses), then the supervisor's OnDirectorActivated.
    virtual void Activate();
    // Becomes inactive: hands the command target to the next handler when it is the target
    // (stops when that is refused), then the supervisor's OnDirectorDeactivated.
    virtual void Deactivate();
    // Its own window: Close(false); another window is deleted, and a director left without
    // window and sub-directors closes.
    virtual void CloseWindow(CWindow* window);
    virtual void WindowActivated(CWindow* window);
    virtual void WindowDeactivated(CWindow* window);
    virtual bool IsActive() const { return IsOwnerActive(); }
    virtual bool OwnsWindow(const CWindow* window) const;
    virtual CWindow* GetWindow() const { return m_window; }
    virtual CView* FindSubviewWithId(std::int32_t id);
    virtual void SetTitle(const char* title);

    // Closes the sub-directors, then deletes itself: false (nothing deleted) when a
    // sub-director refused or a close is already in progress. A failure clears the in-progress
    // mark and passes on.
    virtual bool Close(bool quitting);
    bool CloseAllDirectors(bool quitting) override { return Close(quitting); }

    void DependencyChanged(CCollaborator* provider, NotificationCode reason, void* info) override;
    void Notify(std::unique_ptr<CTask> task) override;
    void RememberLastTask(std::unique_ptr<CTask> task) override;
    bool OwnsLastTask() override;
    void SetChanged(bool changed) override;
    bool IsChanged() override;
    void RevertChanged() override;
    // 4 (close): the window's Close; others go up.
    void ExecuteCommand(std::int32_t command) override;
    // The next handler's refresh, then close is enabled with a window or a sub-director.
    void RefreshMenus() override;
    void RemoveDirector(CDirector* director) override;
    void OnDirectorActivated(CDirector* director) override;
    void OnDirectorDeactivated(CDirector* director) override;
    // Suspension keeps an active director marked active while its window is deactivated;
    // resumption activates that window again.
    void Suspend() override;
    void Resume() override;

    CBureaucrat* GetLastTarget() const { return m_lastTarget; }
    bool IsSuspendedActive() const { return m_suspendedActive; }
    // The desktop's marks while the application is in the background (the window is not
    // activated then; Resume does it).
    void SetSuspendedMarks(bool active);
    // Called by a window that goes without its director: the director forgets it.
    void WindowGone(CWindow* window);

    static ClassId classId();

protected:
    // The subclass's window; the director owns it when the window's next handler is this.
    void SetWindow(CWindow* window) { m_window = window; }

private:
    CDirectorOwner* supervisor() const;

    CWindow* m_window = nullptr;
    CBureaucrat* m_lastTarget;
    bool m_suspendedActive = false;
    bool m_closing = false;
    bool m_changed = false;
    bool m_previousChanged = false;
};

// The window that did the last undoable task, or null.
CWindow* lastTaskWindow();

} // namespace pelrano
