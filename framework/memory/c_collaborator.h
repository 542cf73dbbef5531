#pragma once

#include <memory>

#include "core/errors/class_id.h"
#include "framework/loop/notification_code.h"

namespace pelrano {

class CCollaboratorList;

// Root of the framework's objects: it knows the objects it depends on (its providers) and
// the objects that depend on it (its dependents), and broadcasts four-character change
// notices to its dependents. Relations are plain pointers: neither side owns the other; the
// destruction of either side removes both directions silently. Main thread only.
class CCollaborator {
public:
    CCollaborator();
    // A copy starts without providers and dependents.
    CCollaborator(const CCollaborator& other);
    CCollaborator& operator=(const CCollaborator&) = delete;
    // Tells every dependent to RemoveSource(this), then every provider to
    // RemoveWatcher(this); no notice is broadcast.
    virtual ~CCollaborator();

    // This object when `id` is the class id of its class or of one of its bases, else null.
    virtual CCollaborator* IsA(ClassId id);

    // A new object of the same class made by its copy constructor.
    virtual std::unique_ptr<CCollaborator> Copy() const;

    // AddSource(provider), then provider->AddWatcher(this).
    virtual void AttachToSource(CCollaborator* provider);
    // RemoveSource(provider), then provider->RemoveWatcher(this).
    virtual void DetachFromSource(CCollaborator* provider);

    // Calls every dependent's DependencyChanged(this, reason, info), first to last; a null
    // info becomes a pointer to a zero value. A dependent may detach itself or others during
    // the broadcast without making it skip anyone. A failure raised by a dependent ends the
    // broadcast and reaches the caller.
    virtual void NotifyDependents(NotificationCode reason, void* info);

    // Reacts to a provider's notice; empty here.
    virtual void DependencyChanged(CCollaborator* provider, NotificationCode reason, void* info);

    // Append without a duplicate check (a dependent added twice hears every notice twice).
    virtual void AddWatcher(CCollaborator* dependent);
    virtual void AddSource(CCollaborator* provider);
    // Remove the first occurrence; an emptied list is deleted.
    virtual void RemoveWatcher(CCollaborator* dependent);
    virtual void RemoveSource(CCollaborator* provider);

    // The relations; null when there are none.
    CCollaboratorList* providers() const { return m_providers.get(); }
    CCollaboratorList* dependents() const { return m_dependents.get(); }

    static ClassId classId();

private:
    std::unique_ptr<CCollaboratorList> m_providers;
    std::unique_ptr<CCollaboratorList> m_dependents;
};

} // namespace pelrano
