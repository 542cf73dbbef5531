#pragma once

#include <cstdint>
#include <memory>

#include "framework/loop/c_task.h"
#include "framework/memory/c_collaborator.h"

namespace pelrano {

// The framework's event record, defined by the event pump; keys carry it along.
struct EventRecord;

// A collaborator in the chain of command. Commands, keys, menu refreshes, undo bookkeeping
// and change flags travel from the current command target up the chain of next handlers
// (view -> enclosing views -> window -> director -> application) until an object handles
// them; the application, the one bureaucrat without a next handler, answers at the top.
// Notices a bureaucrat sends or receives also climb to its next handler. Main thread only.
class CBureaucrat : public CCollaborator {
public:
    explicit CBureaucrat(CBureaucrat* nextHandler);
    CBureaucrat(const CBureaucrat&) = delete;
    CBureaucrat& operator=(const CBureaucrat&) = delete;
    // When this object is the current command target and has a next handler, the next
    // handler becomes the target first (this object resigning with 'BUR1'); when it has
    // none, there is no target afterwards.
    ~CBureaucrat() override;

    CBureaucrat* IsA(ClassId id) override;

    // Passed unchanged to the next handler (dropped, and the task deleted, when there is
    // none). Ownership of the task travels with it.
    virtual void Notify(std::unique_ptr<CTask> task);
    virtual void RememberLastTask(std::unique_ptr<CTask> task);
    // The next handler's answer; false when there is none.
    virtual bool OwnsLastTask();
    virtual bool IsChanged();
    // Passed up when there is a next handler; nothing otherwise.
    virtual void SetChanged(bool changed);
    virtual void RevertChanged();
    virtual void HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event);
    virtual void HandleKeyRepeat(char16_t character, std::int32_t keyCode, const EventRecord* event);
    virtual void HandleKeyUp(char16_t character, std::int32_t keyCode, const EventRecord* event);
    virtual void ExecuteCommand(std::int32_t command);
    virtual void RefreshMenus();
    // Lowers *sleep (ticks) when the object wants idle time sooner; empty here.
    virtual void IdleSleep(std::int32_t* sleep);

    // true: become the current command target. Answers true at once when it already is;
    // otherwise the previous target is asked to resign, and when it refuses it stays the
    // target and the answer is false; when it agrees this object broadcasts 'BUR0'.
    // false: resign, broadcasting 'BUR1'; subclasses may refuse by answering false.
    // Either way the idle sleep becomes 0.
    virtual bool BecomeTarget(bool become);

    // First the next handler's DependencyChanged(this, reason, info) (info unchanged), then
    // the broadcast to the dependents.
    void NotifyDependents(NotificationCode reason, void* info) override;
    // Passes the notice unchanged to the next handler.
    void DependencyChanged(CCollaborator* provider, NotificationCode reason, void* info) override;

    void SetNextHandler(CBureaucrat* nextHandler) { m_nextHandler = nextHandler; }
    CBureaucrat* GetNextHandler() const { return m_nextHandler; }

    static ClassId classId();

private:
    CBureaucrat* m_nextHandler;
};

// The current command target: the bureaucrat that receives keys and commands first. The
// application makes itself the target when it is constructed; afterwards it changes only
// through BecomeTarget and the destruction of the target. Null before that.
CBureaucrat* currentCommandTarget();
void setCurrentCommandTarget(CBureaucrat* target);

} // namespace pelrano
