#pragma once

#include <memory>

#include "framework/memory/c_collaborator.h"
#include "framework/memory/c_ptr_array.h"

namespace pelrano {

// A button that belongs to a group of its window (radio buttons): the enclosure tells every
// group button of the window the same news, in the order they were added.
class CGroupButton {
public:
    virtual ~CGroupButton() = default;
    // What the group button does with the enclosure's news (for radio buttons: the button
    // the data names was chosen, so the others turn off).
    virtual void GroupNews(void* data) = 0;
};

// The list of group buttons a window carries (every CWindow is one). The list is made on the
// first addition and does not own the buttons. Main thread.
class CGroupButtonEnclosure {
public:
    CGroupButtonEnclosure() = default;
    CGroupButtonEnclosure(const CGroupButtonEnclosure&) = delete;
    CGroupButtonEnclosure& operator=(const CGroupButtonEnclosure&) = delete;
    // Deletes the list, not the buttons.
    virtual ~CGroupButtonEnclosure();

    // Answers this enclosure for its own class id, null for any other.
    virtual CGroupButtonEnclosure* IsA(ClassId id);
    // Appends the button.
    virtual void AddGroupButton(CGroupButton* button);
    // Removes its first occurrence; nothing when absent.
    virtual void RemoveGroupButton(CGroupButton* button);
    // Every group button's GroupNews(data), in order.
    virtual void TellGroupButtons(void* data);

    std::int32_t CountGroupButtons() const;

    static ClassId classId();

private:
    std::unique_ptr<CPtrArray<CGroupButton>> m_buttons;
};

} // namespace pelrano
