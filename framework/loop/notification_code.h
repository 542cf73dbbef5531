#pragma once

#include <cstdint>

namespace pelrano {

// A four-character change notice between framework objects, held in 32 bits with the first
// character in the most significant byte ('ARR0' is 0x41525230).
using NotificationCode = std::uint32_t;

constexpr NotificationCode notificationCode(const char (&text)[5])
{
    return static_cast<NotificationCode>(static_cast<unsigned char>(text[0])) << 24 |
           static_cast<NotificationCode>(static_cast<unsigned char>(text[1])) << 16 |
           static_cast<NotificationCode>(static_cast<unsigned char>(text[2])) << 8 |
           static_cast<NotificationCode>(static_cast<unsigned char>(text[3]));
}

// Bureaucrats: became / stopped being the current command target (info 0).
inline constexpr NotificationCode kBecameTarget = notificationCode("BUR0");
inline constexpr NotificationCode kResignedTarget = notificationCode("BUR1");

// Arrays: info points to the index concerned (for a move, to {from, to}; none for ARR3).
inline constexpr NotificationCode kArrayItemInserted = notificationCode("ARR0");
inline constexpr NotificationCode kArrayItemDeleted = notificationCode("ARR1");
inline constexpr NotificationCode kArrayItemMoved = notificationCode("ARR2");
inline constexpr NotificationCode kArrayDestroyed = notificationCode("ARR3");
inline constexpr NotificationCode kArrayItemReplaced = notificationCode("ARR4");

// Run arrays: info points to the new length / to the position whose value was set.
inline constexpr NotificationCode kRunLengthChanged = notificationCode("RUN0");
inline constexpr NotificationCode kRunValueChanged = notificationCode("RUN1");

// Controls and check boxes: the value was set; info points to the new value.
inline constexpr NotificationCode kControlValueChanged = notificationCode("CON0");

} // namespace pelrano
