// The encoded text form of envelope elements (file names and the like) and the charset names
// it carries.
#include "core/bytes/data_buffer.h"
#include "core/crypto/base64.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/text_view.h"
#include "server/wire/envelope.h"
#include "server/wire/peer_flags.h"

namespace pelrano {

void Envelope::writeBase64Element(DataSource& out, const char* name, const UString& text,
                                  const PeerFlags& peer)
{
    if (peer.peerUsesUTF8 || text.getCodePage() == kCodePageBytes) {
        writeString(out, name, text, peer);
        return;
    }
    UString encoded(charsetNameForCodePage(text.getCodePage()));
    encoded += "$";
    if (peer.supportsEnvelopeV2()) {
        encoded += "base64$";
        UString base64;
        base64EncodeInCodePage(base64, text, nullptr, text.getCodePage() == kCodePageUTF8);
        encoded += base64;
    } else {
        encoded.appendWide(text.wideChars(), text.length(), kCodePageBytes);
    }
    encoded.setCodePage(kCodePageBytes);
    writeString(out, name, encoded, peer);
}

UString& Envelope::readEncodedText(UString& out, const UString& received, const PeerFlags& peer,
                                   bool refuseNul)
{
    UString text(received);
    if (received.startsWith("base64$")) {
        text = "us-ascii$";
        text += received;
    } else if (peer.peerUsesUTF8) {
        out = received;
        return out;
    }
    const std::int64_t fields = text.fieldCount(u'$');
    if (fields < 2) {
        out = received;
        return out;
    }
    UString charset;
    text.getField(charset, u'$', 0);
    const std::int32_t codePage = codePageForCharset(charset);
    UString rest;
    text.substring(rest, charset.length() + 1, -1);
    if (fields >= 3) {
        UString data;
        rest.substring(data, rest.indexOfChar(u'$', 0, rest.length()) + 1, -1);
        const std::string base64 = bytesOf(data);
        std::string decoded(
            static_cast<std::size_t>(base64DecodeCapacity(static_cast<std::int64_t>(base64.size()))), '\0');
        decoded.resize(static_cast<std::size_t>(base64DecodeInto(
            reinterpret_cast<std::uint8_t*>(decoded.data()), static_cast<std::int64_t>(decoded.size()),
            reinterpret_cast<const std::uint8_t*>(base64.data()), static_cast<std::int64_t>(base64.size()),
            nullptr)));
        if (refuseNul && decoded.find('\0') != std::string::npos)
            throwAppException(AppException(kErrUnexpected, AppLanguage::lookup("ERR_UNEXPECTED")));
        out.assignBytes(decoded.data(), static_cast<std::int64_t>(decoded.size()), codePage);
        return out;
    }
    out = rest;
    out.setCodePage(codePage);
    return out;
}

} // namespace pelrano
