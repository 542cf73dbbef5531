#pragma once

#include <cstdint>

#include "server/wire/envelope_core.h"
#include "server/wire/print_request.h"
#include "server/wire/response_envelope.h"

namespace pelrano {

// Print invitations split one print job in two: "iairq" announces the job (a print request
// without its document, plus the document's byte length "len"), and the answer "iairp"
// carries the head of a ready-made "iai" frame; appending exactly "len" document bytes to the
// head gives the complete "iai" request, which the server prints like the announced job and
// answers with a bare result text.

// The largest document an invitation may announce.
constexpr std::int32_t kMaxInviteDataLength = 64 * 1024;

// The request "iai": the invitation id ("iid", always UTF-8) and the document as body. No
// conversation header: only "type", "version", "envVersion" and "iid".
class InviteRequest : public EnvelopeCore {
public:
    InviteRequest() : EnvelopeCore("iai") {}
    explicit InviteRequest(const UString& id) : EnvelopeCore("iai"), inviteId(id) {}
    ~InviteRequest() override = default;

    void writeElements(DataSource& out, const PeerFlags& peer) override;
    // "iid" sets the id; other names go to EnvelopeCore.
    bool readElement(const UString& name, const UString& text) override;

    const UString& getInviteId() const { return inviteId; }
    void setInviteId(const UString& id) { inviteId = id; }

    UString inviteId;
};

// The answer to "iai": only its result text ("OK", or the refusal's message), written bare:
// its own 8-bit form appended to the output (not emptied first), a UTF-8 text not already
// starting with EF preceded by EF BB BF. No frame, no XML; compression and cipher ignored.
class InviteResponse : public EnvelopeCore {
public:
    InviteResponse() : EnvelopeCore("iair") {}
    ~InviteResponse() override = default;

    void write(DataSource& out, bool compress, bool encipher, const FrameWriteContext& context) override;

    UString resultText{"OK"};
};

// The request "iairq": a print request plus "len", the document's byte length (no number: 0).
// Copying it as a print request does not copy the length.
class CreatePrintInviteRequest : public PrintRequest {
public:
    CreatePrintInviteRequest() : PrintRequest("iairq") {}
    ~CreatePrintInviteRequest() override = default;

    void writeElements(DataSource& out, const PeerFlags& peer) override;
    bool readElement(const UString& name, const UString& text) override;

    std::int32_t dataLength = 0;
};

// The answer "iairp": a success whose body is the head of the "iai" frame.
class CreatePrintInviteResponse : public SuccessResponse {
public:
    CreatePrintInviteResponse() : SuccessResponse("iairp") {}
    ~CreatePrintInviteResponse() override = default;
};

// A new invitation id: 32 lowercase hex digits of 128 bits from the system's secure random
// source (raises kErrUnexpected when it gives none).
UString makeInviteId();

// Appends to `out` the head of the "iai" frame for the id and a document of `dataLength` bytes
// (0 or more): the frame's length words counting the document, the XML length word and the
// XML part, neither compressed nor enciphered. The document itself is never materialised.
void writeInviteFrameHead(DataSource& out, const UString& inviteId, std::int64_t dataLength,
                          const FrameWriteContext& context);

} // namespace pelrano
