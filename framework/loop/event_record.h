#pragma once

#include <cstdint>
#include <string>

#include "framework/drawing/rect.h"
#include "framework/loop/virtual_keys.h"

namespace pelrano {

class ViewWindow;

// The framework's event record: what the window layer makes of one input or window event and
// hands to the framework's dispatch. Plain data, copied freely.
struct EventRecord {
    // The kind of event (the k..Event constants below).
    std::int32_t what = 0;
    // By kind: key events hold the character in bits 0-7 and the Windows-style virtual key
    // code in bits 16-23; command events the command number.
    std::uint32_t message = 0;
    // The framework window of mouse, update, activate and size events; not owned.
    ViewWindow* window = nullptr;
    // The mouse position in screen coordinates. A window's RouteClick turns it into client
    // coordinates of that window (the record is changed).
    Point where;
    // kShiftKey, kAltKey, kControlKey, kContextClick, kSpecialClick; for an activate event
    // bit 0x1 means the window is becoming active.
    std::uint32_t modifiers = 0;
    // Tick count (1/60 s) when the event was made.
    std::uint32_t when = 0;
    // Whether the platform's own handling of the input should also run.
    bool passToDefault = true;
    // The platform's click count of a mouse-down: 1 for a press, 2 for the platform's double
    // click. The views count clicks themselves (see CView); this one is what the platform saw.
    std::int32_t clickCount = 0;
    // The full Unicode text a key produced (empty for keys that type nothing).
    std::u16string text;
    // A further value some kinds need (the size limits of a size-limits event).
    std::uintptr_t extra = 0;
};

inline constexpr std::int32_t kMouseDownEvent = 1;
inline constexpr std::int32_t kMouseUpEvent = 2;
inline constexpr std::int32_t kKeyDownEvent = 5;
inline constexpr std::int32_t kKeyUpEvent = 6;
inline constexpr std::int32_t kKeyRepeatEvent = 7;
inline constexpr std::int32_t kUpdateEvent = 8;
inline constexpr std::int32_t kActivateEvent = 9;
inline constexpr std::int32_t kCommandEvent = 12;
inline constexpr std::int32_t kMenuOpeningEvent = 13;
inline constexpr std::int32_t kResizedEvent = 14;
inline constexpr std::int32_t kSizeLimitsEvent = 15;

inline constexpr std::uint32_t kShiftKey = 0x1;
inline constexpr std::uint32_t kAltKey = 0x2;
inline constexpr std::uint32_t kControlKey = 0x4;
// The right button or the context-menu key.
inline constexpr std::uint32_t kContextClick = 0x100;
// A second special click kind that ordinary input does not make.
inline constexpr std::uint32_t kSpecialClick = 0x200;
// For an activate event: the window is becoming active.
inline constexpr std::uint32_t kActivatingFlag = 0x1;

inline std::uint32_t eventModifiers(const EventRecord& event)
{
    return event.modifiers;
}
inline bool isControlClick(const EventRecord& event)
{
    return (event.modifiers & kControlKey) != 0;
}
// 1 for a context click, 2 for the other special click, 0 for a plain click.
inline int clickKind(const EventRecord& event)
{
    if (event.modifiers & kContextClick)
        return 1;
    if (event.modifiers & kSpecialClick)
        return 2;
    return 0;
}

// Key records: the character and the key code packed into `message`.
inline char16_t eventCharacter(const EventRecord& event)
{
    return static_cast<char16_t>(event.message & 0xFF);
}
inline std::int32_t eventKeyCode(const EventRecord& event)
{
    return static_cast<std::int32_t>((event.message >> 16) & 0xFF);
}
// Whether a key press (or repeat) wrote no text: Insert, Print, Help, Pause, a function key.
// Such a key is a key only; a text pane types nothing for it, as the native control does.
// Without a record (a key handed on by code) nothing is known and the answer is false.
inline bool keyWroteNoText(const EventRecord* event)
{
    return event != nullptr && (event->what == kKeyDownEvent || event->what == kKeyRepeatEvent) &&
           event->text.empty();
}

} // namespace pelrano
