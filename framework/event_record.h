#pragma once

#include <cstdint>

#include "framework/rect.h"

namespace pelrano {

// Event kinds (EventRecord::what).
inline constexpr std::int32_t kMouseDownEvent = 1;
inline constexpr std::int32_t kMouseUpEvent = 2;
inline constexpr std::int32_t kKeyDownEvent = 5;
inline constexpr std::int32_t kKeyUpEvent = 6;
inline constexpr std::int32_t kKeyRepeatEvent = 7;
inline constexpr std::int32_t kUpdateEvent = 8;
inline constexpr std::int32_t kActivateEvent = 9;
inline constexpr std::int32_t kCommandEvent = 12;
inline constexpr std::int32_t kMenuOpeningEvent = 13;
inline constexpr std::int32_t kResizeEvent = 14;
inline constexpr std::int32_t kSizeLimitsEvent = 15;

// Modifier bits (EventRecord::modifiers).
inline constexpr std::uint32_t kShiftModifier = 0x1;
inline constexpr std::uint32_t kAltModifier = 0x2;
inline constexpr std::uint32_t kControlModifier = 0x4;
inline constexpr std::uint32_t kContextClick = 0x100;
inline constexpr std::uint32_t kSecondSpecialClick = 0x200;
// For an activate event: the window is becoming active.
inline constexpr std::uint32_t kActivatingFlag = 0x1;

// One framework event, made by the window layer from a Qt input or window event and handed to
// the event pump's DispatchEvent.
struct EventRecord {
    std::int32_t what = 0;
    // By kind: the window's id (mouse, update, activate, size events); the key data (keys:
    // character code in bits 0-7, key code in bits 16-23); the command number (commands).
    std::uint32_t message = 0;
    // The mouse position in screen coordinates.
    Point where;
    std::uint32_t modifiers = 0;
    // The tick count (1/60 s, tick_clock.h) when the event was made.
    std::uint32_t when = 0;
    // Whether the window layer must also let Qt handle the event its own way.
    bool passToDefault = false;
    // The event's second parameter where the handler needs it.
    std::uint32_t extra = 0;
};

} // namespace pelrano
