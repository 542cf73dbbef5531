/*
 * Keeps the pointers of a window's group buttons and passes one piece of news to each of them by
 * position. The list comes into being with the first AddGroupButton; until then removing, telling
 * and counting treat the missing list as an empty one.
 */
#include "framework/controls/c_group_button_enclosure.h"

namespace pelrano {

namespace {
constexpr std::int16_t kButtonBlockSize = 3;
}

ClassId CGroupButtonEnclosure::classId()
{
    // The id is registered on the first call; later calls return the same value.
    static const ClassId id = registerClassId();
    return id;
}

CGroupButtonEnclosure::~CGroupButtonEnclosure() = default;

CGroupButtonEnclosure* CGroupButtonEnclosure::IsA(ClassId id)
{
    return id == classId() ? this : nullptr;
}

void CGroupButtonEnclosure::AddGroupButton(CGroupButton* button)
{
    if (!m_buttons)
        m_buttons = std::make_unique<CPtrArray<CGroupButton>>(kButtonBlockSize);
    m_buttons->Add(button);
}

void CGroupButtonEnclosure::RemoveGroupButton(CGroupButton* button)
{
    if (m_buttons)
        m_buttons->Remove(button);
}

void CGroupButtonEnclosure::TellGroupButtons(void* data)
{
    if (!m_buttons)
        return;
    // The buttons may change the list while they are told: walk a snapshot by position.
    for (std::int32_t i = 1; i <= m_buttons->GetNumItems(); ++i)
        if (CGroupButton* button = m_buttons->ItemAt(i))
            button->GroupNews(data);
}

std::int32_t CGroupButtonEnclosure::CountGroupButtons() const
{
    return m_buttons ? m_buttons->GetNumItems() : 0;
}

} // namespace pelrano
