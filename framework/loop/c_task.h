#pragma once

#include <cstdint>

#include "core/errors/class_id.h"

namespace pelrano {

// The command that undoes the last task, or redoes it once it was undone (the Undo menu item).
inline constexpr std::int32_t kUndoCommand = 16;

// An undoable action. The object that performed it wraps it in a task and hands it up the
// chain of command (CBureaucrat::Notify); the application keeps the last one for the undo
// command. Subclasses restore their state in Undo and then call CTask::Undo.
class CTask {
public:
    // undoTextIndex chooses the Undo menu item's text (1 typing, 2 cut, 3 copy, 4 paste,
    // 5 clear, 6 style).
    explicit CTask(std::int16_t undoTextIndex) : m_undoTextIndex(undoTextIndex) {}
    CTask(const CTask&) = delete;
    CTask& operator=(const CTask&) = delete;
    virtual ~CTask() = default;

    // This object when `id` is CTask's class id, else null.
    virtual CTask* IsA(ClassId id);

    virtual std::int16_t GetUndoTextIndex() const { return m_undoTextIndex; }
    // Performs the action; empty here.
    virtual void Do() {}
    // Flips the undone state.
    virtual void Undo() { m_undone = !m_undone; }
    // Calls Undo.
    virtual void Redo() { Undo(); }
    virtual bool IsUndone() const { return m_undone; }

    // Makes the object a fresh task with a new text index (not undone).
    void Reinit(std::int16_t undoTextIndex)
    {
        m_undoTextIndex = undoTextIndex;
        m_undone = false;
    }

    static ClassId classId();

private:
    std::int16_t m_undoTextIndex;
    bool m_undone = false;
};

} // namespace pelrano
