/*
 * Converts mailbox names between UTF-16 text and the "&" and Base64 form, replacing the caller's
 * string in place. Both directions read the old text while building a separate buffer, and hand it
 * over only at the end, because the text reference belongs to the name until then. The style picks
 * the Base64 alphabet both ways, and in encoding also how "&" itself is written.
 */
#include "core/mime/mailbox_name.h"

#include <string>

#include "core/crypto/base64.h"
#include "core/text/code_page.h"

namespace pelrano {
namespace {

constexpr char kImapBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

const char* mailboxAlphabet(int style)
{
    return style == 1 ? kImapBase64Alphabet : nullptr;
}

// Each UTF-16 unit goes in high byte first, so a surrogate pair simply adds four bytes. For U+00E9
// the bytes 00 E9 give "AOk=", the padding is cut, and the result is "&AOk-".
std::u16string encodedMailboxRun(const std::u16string& run, int style)
{
    std::string bytes;
    for (char16_t c : run) {
        bytes += static_cast<char>(c >> 8);
        bytes += static_cast<char>(c & 0xFF);
    }
    std::string base64(
        static_cast<std::size_t>(base64EncodeCapacity(static_cast<std::int64_t>(bytes.size()), false)), '\0');
    const std::int64_t length = base64EncodeInto(
        reinterpret_cast<std::uint8_t*>(base64.data()), static_cast<std::int64_t>(base64.size()),
        reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::int64_t>(bytes.size()), false,
        mailboxAlphabet(style));
    base64.resize(static_cast<std::size_t>(length));
    while (!base64.empty() && base64.back() == '=')
        base64.pop_back();
    std::u16string out(u"&");
    out.append(base64.begin(), base64.end());
    out += u'-';
    return out;
}

} // namespace

bool encodeMailboxName(UString& name, int style)
{
    const std::u16string& text = name.text();
    // A tag other than kCodePageBytes forces the full pass even for plain ASCII, so that the name
    // is retagged; the result is then still false.
    bool needed = name.getCodePage() != kCodePageBytes;
    for (char16_t c : text)
        needed = needed || c == u'&' || c > 0x7F;
    if (!needed)
        return false;
    std::u16string out;
    std::u16string run;
    bool changed = false;
    auto closeRun = [&]() {
        if (run.empty())
            return;
        out += encodedMailboxRun(run, style);
        run.clear();
        changed = true;
    };
    for (char16_t c : text) {
        // With style 0 an "&" joins the run, on its own giving "&ACY-"; with style 1 it reaches
        // the copy below and becomes "&-".
        if (c > 0x7E || (style == 0 && c == u'&')) {
            run += c;
            continue;
        }
        closeRun();
        out += c;
        if (c == u'&') {
            out += u'-';
            changed = true;
        }
    }
    closeRun();
    name.adoptBuffer(std::move(out));
    name.setCodePage(kCodePageBytes);
    return changed;
}

int decodeMailboxName(UString& name, int style)
{
    const std::u16string& text = name.text();
    std::u16string out;
    std::size_t at = 0;
    bool changed = false;
    while (true) {
        const std::size_t amp = text.find(u'&', at);
        const std::size_t dash = amp == std::u16string::npos ? amp : text.find(u'-', amp + 1);
        if (dash == std::u16string::npos)
            break;
        out.append(text, at, amp - at);
        changed = true;
        if (dash == amp + 1) {
            out += u'&';
        } else {
            std::string run;
            for (std::size_t i = amp + 1; i < dash; ++i) {
                // The switch lasts for the rest of the name: later runs use the new alphabet even
                // when they hold no comma.
                if (text[i] == u',')
                    style = 1;
                // A unit above 0x7F becomes 0, since plain narrowing would turn U+0141 into a
                // valid "A".
                run += static_cast<char>(text[i] > 0x7F ? 0 : text[i]);
            }
            std::string bytes(
                static_cast<std::size_t>(base64DecodeCapacity(static_cast<std::int64_t>(run.size()))), '\0');
            const std::int64_t length = base64DecodeInto(
                reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<std::int64_t>(bytes.size()),
                reinterpret_cast<const std::uint8_t*>(run.data()), static_cast<std::int64_t>(run.size()),
                mailboxAlphabet(style));
            // Bytes pair up high first; a single byte left over at the end is ignored.
            for (std::int64_t i = 0; i + 1 < length; i += 2)
                out += static_cast<char16_t>(
                    (static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]) << 8) |
                    static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i + 1)]));
        }
        at = dash + 1;
    }
    if (!changed)
        return style;
    out.append(text, at, std::u16string::npos);
    name.adoptBuffer(std::move(out));
    name.setCodePage(kCodePageUTF8);
    return style;
}

} // namespace pelrano
