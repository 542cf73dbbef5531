#include "settings/printer_settings.h"

#include "core/streams/data_stream.h"
#include "core/time/date_time.h"

namespace pelrano {

PrinterSettings::PrinterSettings() : m_lastUsedTime(nowAbsoluteTime())
{
}

void PrinterSettings::setFlag(std::int16_t mask, int on)
{
    if (on != 0)
        m_flags = static_cast<std::int16_t>(m_flags | mask);
    else
        m_flags = static_cast<std::int16_t>(m_flags & ~mask);
}

void PrinterSettings::write(DataStream& stream) const
{
    stream.writeDouble(m_lastUsedTime);
    stream.writeString(m_printerName);
    stream.writeKeyValueList(m_settings);
    stream.writeInt16(m_flags);
}

void PrinterSettings::read(DataStream& stream)
{
    stream.readDouble(&m_lastUsedTime);
    stream.readString(&m_printerName);
    stream.readKeyValueList(m_settings);
    if (stream.currentVersion() >= kFlagsFromVersion)
        stream.readInt16(&m_flags);
}

} // namespace pelrano
