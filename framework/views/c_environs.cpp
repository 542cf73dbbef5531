#include "framework/views/c_environs.h"

#include "framework/drawing/drawing_state.h"

namespace pelrano {

ClassId CEnvirons::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CEnvirons* CEnvirons::IsA(ClassId id)
{
    return id == classId() ? this : nullptr;
}

void CEnvirons::copyRestInto(CEnvirons& copy) const
{
    if (m_next)
        copy.m_next = m_next->Copy();
}

std::unique_ptr<CEnvirons> CEnvirons::Copy() const
{
    auto copy = std::make_unique<CEnvirons>();
    copyRestInto(*copy);
    return copy;
}

void CEnvirons::BeginDraw(CPane&, const Rect&)
{
}

void CEnvirons::EndDraw(CPane&, const Rect&)
{
}

void CEnvirons::ApplyChain()
{
    Save();
    if (m_next)
        m_next->ApplyChain();
}

void CEnvirons::RestoreChain()
{
    if (m_next)
        m_next->RestoreChain();
    Restore();
}

void CEnvirons::BeginDrawChain(CPane& pane, const Rect& area)
{
    BeginDraw(pane, area);
    if (m_next)
        m_next->BeginDrawChain(pane, area);
}

void CEnvirons::EndDrawChain(CPane& pane, const Rect& area)
{
    if (m_next)
        m_next->EndDrawChain(pane, area);
    EndDraw(pane, area);
}

void CEnvirons::Append(std::unique_ptr<CEnvirons> environment)
{
    CEnvirons* last = this;
    while (last->m_next)
        last = last->m_next.get();
    last->m_next = std::move(environment);
}

ClassId CEnvironment::classId()
{
    static const ClassId id = registerClassId();
    return id;
}

CEnvironment* CEnvironment::IsA(ClassId id)
{
    return id == classId() ? this : static_cast<CEnvironment*>(CEnvirons::IsA(id));
}

std::unique_ptr<CEnvirons> CEnvironment::Copy() const
{
    auto copy = std::make_unique<CEnvironment>();
    copyRestInto(*copy);
    return copy;
}

void CEnvironment::Save()
{
    setPenSize(1, 1);
    setPenMode(kCopyMode);
    setPenPattern(kSolidPattern);
}

} // namespace pelrano
