#pragma once

#include <cstdint>

#include "core/text/pascal_string.h"
#include "framework/loop/c_chore.h"

namespace pelrano {

// A deferred alert: an idle chore that shows its text once, at the next idle pass of the
// run loop. The application owns it (AddOwnedIdleChore) until its run takes it back and it goes
// at the run's end; the application deletes the ones still waiting when it ends. Main thread
// only: other threads use queueIdleAlert.
//
// At most 5 deferred alerts are on screen at a time (alerts nest: an alert's modal loop
// keeps running idle passes, which may show the next deferred alert inside it); one whose
// turn comes while 5 are showing is dropped without a trace.
class CIdleAlert : public CChore {
public:
    static constexpr std::int32_t kMaxShowing = 5;

    // Copies the length-prefixed string (length byte and characters).
    explicit CIdleAlert(const unsigned char* pascalText);
    // Copies at most 255 characters of the NUL-terminated string.
    explicit CIdleAlert(const char* text);

    // Takes itself off the idle chores (and back from the application that owned it), shows the
    // text unless 5 deferred alerts are showing, and goes (also when showing failed; the failure
    // then passes on). The sleep is not touched.
    void RunChore(std::int32_t* sleep) override;

    // Shows the text as an ordinary alert: the application's alert hook, or a log line in
    // service mode.
    virtual void Show();

    // The number of deferred alerts on screen now.
    static std::int32_t ShowingCount();

private:
    unsigned char m_text[kPascalBufferSize];
};

// Any thread: shows `text` (at most 255 bytes of it) later from the run loop's idle pass. On
// the main thread the deferred alert is made at once; another thread hands it to the main
// thread through the urgent chore queue (urgent_chore_queue.h), which the run loop drains
// after each event step, so the alert registers there and is shown at the idle pass after.
// Without an application the text is written as a log line.
void queueIdleAlert(const char* text);

} // namespace pelrano
