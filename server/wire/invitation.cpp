#include "server/wire/invitation.h"

#include "core/bytes/data_collection.h"
#include "core/bytes/data_source_dummy.h"
#include "core/crypto/digest.h"
#include "core/parsers/xml_text.h"
#include "core/system/system_utils.h"
#include "core/text/code_page.h"

namespace pelrano {

void InviteRequest::writeElements(DataSource& out, const PeerFlags& peer)
{
    EnvelopeCore::writeElements(out, peer);
    writeXMLElement(out, "iid", inviteId, kCodePageUTF8);
}

bool InviteRequest::readElement(const UString& name, const UString& text)
{
    if (name == "iid") {
        inviteId = text;
        return true;
    }
    return EnvelopeCore::readElement(name, text);
}

void InviteResponse::write(DataSource& out, bool, bool, const FrameWriteContext&)
{
    out.appendText(resultText, true);
}

void CreatePrintInviteRequest::writeElements(DataSource& out, const PeerFlags& peer)
{
    PrintRequest::writeElements(out, peer);
    UString length;
    length += dataLength;
    writeString(out, "len", length, peer);
}

bool CreatePrintInviteRequest::readElement(const UString& name, const UString& text)
{
    if (name == "len") {
        dataLength = text.toLong();
        return true;
    }
    return PrintRequest::readElement(name, text);
}

UString makeInviteId()
{
    MD5Bytes bytes{};
    fillRandomBytes(bytes.data(), bytes.size());
    UString id;
    return md5DigestToHex(id, bytes);
}

void writeInviteFrameHead(DataSource& out, const UString& inviteId, std::int64_t dataLength,
                          const FrameWriteContext& context)
{
    InviteRequest frame;
    frame.inviteId = inviteId;
    // A stand-in of the document's length that holds no bytes: the frame writer counts it in
    // the length words, and it is cut off again below.
    DataSourceDummy document(dataLength);
    frame.setBodyData(document);
    DataCollection whole;
    frame.write(whole, false, false, context);
    whole.setLength(whole.length() - dataLength);
    out.appendSource(whole);
}

} // namespace pelrano
