#include "server/files/file_icon_envelopes.h"

namespace pelrano {

void FileIconRequest::writeElements(DataSource& out, const PeerFlags& peer)
{
    RequestEnvelope::writeElements(out, peer);
    writeString(out, "sfx", suffix, peer);
}

bool FileIconRequest::readElement(const UString& name, const UString& text)
{
    if (name != "sfx")
        return RequestEnvelope::readElement(name, text);
    suffix = text;
    return true;
}

} // namespace pelrano
