#pragma once

#include "core/text/string_list.h"
#include "server/wire/frame_format.h"
#include "server/wire/hello_response.h"

namespace pelrano {

class DataBuffer;
class RelayPayloadCodec;

// The printer list of one relay invitation: a hello response of type "pei" whose "seq" is the
// invitation's key text, followed by "printers" holding one "printer" element per printer
// offered through the relay, then one "exdt" element per file type that has a helper
// application. The relay manager leaves out the printers that are hidden or need
// authorisation before it adds them.
//
// Reading takes "printer" and "exdt" (names compared exactly) into the two lists; every other
// element goes to the hello response. One thread at a time.
class ProxyInviteEnvelope : public HelloResponse {
public:
    ProxyInviteEnvelope();
    ~ProxyInviteEnvelope() override = default;

    void addPrinter(const UString& name) { m_printerNames.append(name); }
    void addExtraType(const UString& fileType) { m_extraTypes.append(fileType); }
    const StringList& printerNames() const { return m_printerNames; }
    const StringList& extraTypes() const { return m_extraTypes; }

    void writeElements(DataSource& out, const PeerFlags& peer) override;
    bool readElement(const UString& name, const UString& text) override;

private:
    StringList m_printerNames;
    StringList m_extraTypes;
};

// The relay payload of an invitation: the envelope written as one frame, uncompressed and not
// enciphered by the envelope cipher, for a reader that takes UTF-8 texts and every attribute
// type (the letters U and P, for this envelope alone, whatever the conversation's peer takes),
// then enciphered as relay payload text into `text`.
void writeInvitePayload(DataBuffer& text, ProxyInviteEnvelope& envelope, const RelayPayloadCodec& codec,
                        const TempFileOpener& openTempFile);

} // namespace pelrano
