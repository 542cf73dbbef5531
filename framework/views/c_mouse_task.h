#pragma once

#include "framework/drawing/rect.h"
#include "framework/loop/c_task.h"

namespace pelrano {

// A task driven by a mouse-tracking loop (CPane::TrackMouse): BeginTracking with the start
// point, KeepTracking for every step while the button stays down, EndTracking once it is up.
// All three are empty here; subclasses (drag selections, pressed buttons) act in them. Points
// are in the tracking pane's frame coordinates, pinned into the loop's rectangle.
class CMouseTask : public CTask {
public:
    explicit CMouseTask(std::int16_t undoTextIndex) : CTask(undoTextIndex) {}

    // This object for CMouseTask's and CTask's class ids, else null.
    CMouseTask* IsA(ClassId id) override;

    virtual void BeginTracking(const Point& start);
    virtual void KeepTracking(const Point& current, const Point& previous, const Point& start);
    virtual void EndTracking(const Point& current, const Point& previous, const Point& start);

    static ClassId classId();
};

} // namespace pelrano
