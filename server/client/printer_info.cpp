/*
 * Holds the client's record of one printer, whose name and last-used time go through the stream in
 * that order while flags and credentials stay in memory.
 */
#include "server/client/printer_info.h"

#include "core/streams/data_stream.h"
#include "core/time/date_time.h"

namespace pelrano {

PrinterInfo::PrinterInfo(const PrinterInfo& other)
    : StreamableObject(other), name(other.name), lastUsed(other.lastUsed), flags(other.flags)
{
}

void PrinterInfo::setFlag(std::int16_t bit, bool on)
{
    flags = static_cast<std::int16_t>(on ? (flags | bit) : (flags & ~bit));
}

UString& PrinterInfo::getDisplayName(UString& out) const
{
    const std::int64_t tilde = name.indexOf("~");
    // "lab~2" gives "lab"; for "~2" the position is 0, so the whole name is used.
    if (tilde > 0)
        name.substring(out, 0, tilde);
    else
        out = name;
    return out;
}

void PrinterInfo::write(DataStream& stream) const
{
    stream.writeString(name);
    stream.writeDouble(lastUsed);
}

void PrinterInfo::read(DataStream& stream)
{
    // The flags are not in the stream and keep the value they had.
    stream.readString(&name);
    stream.readDouble(&lastUsed);
}

void PrinterInfo::touch()
{
    lastUsed = currentAbsoluteTime();
}

} // namespace pelrano
