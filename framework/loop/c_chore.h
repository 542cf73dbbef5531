#pragma once

#include <cstdint>

#include "core/errors/class_id.h"

namespace pelrano {

// A small piece of work the application runs outside the handling of events: idle chores at
// every idle pass, urgent chores once right after the event step in which they were added.
// Chores run on the main thread only.
//
// The sleep convention: the runner passes a value that starts at the largest 32-bit number;
// a chore that wants to run again within some time writes that many ticks (1/60 s) there.
class CChore {
public:
    CChore() = default;
    CChore(const CChore&) = delete;
    CChore& operator=(const CChore&) = delete;
    virtual ~CChore() = default;

    // This object when `id` is CChore's class id, else null. Subclasses answer as CChore.
    virtual CChore* IsA(ClassId id);

    // The chore's work; empty here.
    virtual void RunChore(std::int32_t* sleep);

    static ClassId classId();
};

} // namespace pelrano
