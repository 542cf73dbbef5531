/*
 * Keeps the links between objects at both ends and carries notices along them. Each object has a
 * list for either direction, made on the first addition and dropped once a removal empties it, so
 * a null list means no relations. Broadcasts and destruction walk a list through an iterator
 * attached to it, which lets a callee edit the list being walked.
 */
#include "framework/memory/c_collaborator.h"

#include "framework/memory/c_collaborator_list.h"

namespace pelrano {

ClassId CCollaborator::classId()
{
    // Registered on the first call and constant afterwards, so no class depends on another's
    // start-up order.
    static const ClassId id = registerClassId();
    return id;
}

ClassId CCollaboratorList::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CCollaboratorList* CCollaboratorList::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CCollaboratorList*>(CPtrArray<CCollaborator>::IsA(id));
}

CCollaborator::CCollaborator() = default;

// Nothing is taken from the source: copied lists would name objects that hold no link back to this
// one.
CCollaborator::CCollaborator(const CCollaborator&)
{
}

namespace {

// Calls act(member) for every member of the list, walking it with an iterator so that the
// list may change (or go away) meanwhile.
template <typename Act> void forEachMember(CCollaboratorList* list, Act act)
{
    if (list == nullptr)
        return;
    // If act removes the last member, removeMember destroys the list itself. Its 'ARR3' detaches
    // this iterator, so the following Next answers false and freed storage is not read.
    CArrayIterator iterator(list);
    CCollaborator* member = nullptr;
    while (iterator.Next(&member))
        act(member);
}

} // namespace

CCollaborator::~CCollaborator()
{
    // The derived parts of this object are already destroyed here, so the other side can use the
    // pointer to find its entry but cannot reach derived behaviour through it.
    forEachMember(m_dependents.get(), [this](CCollaborator* dependent) { dependent->RemoveSource(this); });
    m_dependents.reset();
    forEachMember(m_providers.get(), [this](CCollaborator* provider) { provider->RemoveWatcher(this); });
    m_providers.reset();
}

CCollaborator* CCollaborator::IsA(ClassId id)
{
    return id == classId() ? this : nullptr;
}

std::unique_ptr<CCollaborator> CCollaborator::Copy() const
{
    return std::make_unique<CCollaborator>(*this);
}

void CCollaborator::AttachToSource(CCollaborator* provider)
{
    AddSource(provider);
    provider->AddWatcher(this);
}

void CCollaborator::DetachFromSource(CCollaborator* provider)
{
    RemoveSource(provider);
    provider->RemoveWatcher(this);
}

void CCollaborator::NotifyDependents(NotificationCode reason, void* info)
{
    if (!m_dependents)
        return;
    // Lives only for this call, so a dependent must not keep the info pointer.
    std::int32_t zero = 0;
    if (info == nullptr)
        info = &zero;
    forEachMember(m_dependents.get(), [this, reason, info](CCollaborator* dependent) {
        dependent->DependencyChanged(this, reason, info);
    });
}

void CCollaborator::DependencyChanged(CCollaborator*, NotificationCode, void*)
{
}

namespace {

void addMember(std::unique_ptr<CCollaboratorList>& list, CCollaborator* member)
{
    if (!list)
        list = std::make_unique<CCollaboratorList>();
    list->Add(member);
}

void removeMember(std::unique_ptr<CCollaboratorList>& list, CCollaborator* member)
{
    if (!list)
        return;
    list->Remove(member);
    if (list->IsEmpty())
        list.reset();
}

} // namespace

void CCollaborator::AddWatcher(CCollaborator* dependent)
{
    addMember(m_dependents, dependent);
}

void CCollaborator::AddSource(CCollaborator* provider)
{
    addMember(m_providers, provider);
}

void CCollaborator::RemoveWatcher(CCollaborator* dependent)
{
    removeMember(m_dependents, dependent);
}

void CCollaborator::RemoveSource(CCollaborator* provider)
{
    removeMember(m_providers, provider);
}

} // namespace pelrano
