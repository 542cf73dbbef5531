#pragma once

#include "server/wire/request_envelope.h"
#include "server/wire/response_envelope.h"

namespace pelrano {

// "fIcon": asks for the icon of a file-name extension, sent without its dot in "sfx" (the
// name compared exactly).
class FileIconRequest : public RequestEnvelope {
public:
    FileIconRequest() : RequestEnvelope("fIcon") {}
    void writeElements(DataSource& out, const PeerFlags& peer) override;
    bool readElement(const UString& name, const UString& text) override;

    UString suffix;
};

// "fIconResp": a success whose body is the icon as a 32 by 32 PNG, empty when none was made.
class FileIconResponse : public SuccessResponse {
public:
    FileIconResponse() : SuccessResponse("fIconResp") {}
};

} // namespace pelrano
