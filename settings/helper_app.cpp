#include "settings/helper_app.h"

#include "core/streams/data_stream.h"

namespace pelrano {

void HelperApp::write(DataStream& stream) const
{
    stream.writeString(m_fileType);
    stream.writeString(m_applicationPath);
}

void HelperApp::read(DataStream& stream)
{
    stream.readString(&m_fileType);
    stream.readString(&m_applicationPath);
}

} // namespace pelrano
