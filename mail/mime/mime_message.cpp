#include "mail/mime/mime_message.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/crypto/base64.h"
#include "core/mime/mime_charset.h"
#include "core/mime/quoted_printable.h"
#include "core/text/code_page.h"
#include "mail/mime/mime_part_cutter.h"

namespace pelrano {

CMIMEMessage::CMIMEMessage(const char* text, std::int64_t length)
{
    parse(text, length);
}

CMIMEMessage::CMIMEMessage(DataSource& source)
{
    parse(source);
}

void CMIMEMessage::parse(DataSource& source)
{
    std::vector<std::uint8_t> copy;
    const std::int64_t length = source.length();
    parse(reinterpret_cast<const char*>(sourceBytes(source, nullptr, copy)), length);
}

void CMIMEMessage::parse(const char* text, std::int64_t length)
{
    int bomLength = 0;
    int codePage = 0;
    if (length > 0 &&
        detectTextEncoding(text, std::min<std::int64_t>(length, 4), &bomLength, &codePage) != 0 &&
        bomLength > 0) {
        if (codePage == kCodePageUTF8) {
            parseAt(text + bomLength, length - bomLength, 0);
            return;
        }
        UString wide;
        wide.adoptBuffer(decodeToWide(text + bomLength, length - bomLength, codePage));
        const std::string utf8 = utf8Of(wide);
        parseAt(utf8.data(), static_cast<std::int64_t>(utf8.size()), 0);
        return;
    }
    parseAt(text, length, 0);
}

void CMIMEMessage::parseAt(const char* text, std::int64_t length, int depth)
{
    // A NUL byte ends the walk over the lines; the parts of a text cut at one hold none.
    const void* nul =
        depth == 0 && length > 0 ? std::memchr(text, 0, static_cast<std::size_t>(length)) : nullptr;
    const std::int64_t walkEnd = nul != nullptr ? static_cast<const char*>(nul) - text : length;
    const std::int64_t bodyStart = m_header.parseMail(text, walkEnd);
    const bool multipart = !m_header.getBoundary().isEmpty() && m_header.isMultipart();
    if (multipart && depth >= kMaxDepth)
        m_depthCut = true;
    if (multipart && !m_depthCut) {
        MimePartCutter cutter(m_header.getBoundary(), bodyStart);
        cutter.finish(text, walkEnd, [&](std::int64_t from, std::int64_t to) {
            auto part = std::make_unique<CMIMEMessage>();
            part->parseAt(text + from, to - from, depth + 1);
            m_parts.push_back(std::move(part));
        });
        if (cutter.opened())
            return;
    }
    if (bodyStart < length)
        finishBody(text + bodyStart, length - bodyStart, multipart);
}

void CMIMEMessage::finishBody(const char* body, std::int64_t length, bool multipart)
{
    const CMIMEField* blocks = m_header.findField("Encoding");
    if (blocks != nullptr && !multipart) {
        const UString value = blocks->getValue();
        m_header.removeField(blocks);
        splitEncodingBlocks(body, length, value);
        return;
    }
    m_body.reserveExactly(m_body.length() + length);
    m_body.appendBytes(body, length);
}

void CMIMEMessage::splitEncodingBlocks(const char* body, std::int64_t length, const UString& blocks)
{
    // RFC 1154: "Encoding: 12 text, 30 uuencode" gives the line count and the kind of each block.
    std::vector<std::int64_t> lineStarts;
    for (std::int64_t at = 0; at < length;) {
        lineStarts.push_back(at);
        std::int64_t next = 0;
        mimeLineEnd(body, at, length, next);
        if (next == at)
            break;
        at = next;
    }
    lineStarts.push_back(length);
    const auto lineCount = static_cast<std::int64_t>(lineStarts.size()) - 1;
    std::int64_t firstLine = 0;
    for (std::int64_t n = 0; n < blocks.fieldCount(u','); ++n) {
        UString item;
        blocks.getField(item, u',', n);
        item.trim();
        UString countText;
        UString kind;
        item.getField(countText, u' ', 0);
        item.getField(kind, u' ', 1);
        const std::int32_t count = countText.toInt();
        if (item.isEmpty() || count <= 0)
            break;
        // Blocks after the first are separated by one blank line that their count leaves out.
        if (firstLine > 0 && firstLine < lineCount) {
            const std::int64_t start = lineStarts[static_cast<std::size_t>(firstLine)];
            if (body[start] == '\r' || body[start] == '\n')
                ++firstLine;
        }
        const std::int64_t lastLine = std::min(lineCount, firstLine + count);
        const std::int64_t from = lineStarts[static_cast<std::size_t>(std::min(firstLine, lineCount))];
        const std::int64_t to = lineStarts[static_cast<std::size_t>(lastLine)];
        firstLine = lastLine;
        const std::string block(body + from, static_cast<std::size_t>(to - from));
        if (kind.startsWithIgnoreCase("TEXT")) {
            auto part = std::make_unique<CMIMEMessage>();
            part->getHeader().setContentType(UString("text/plain"));
            part->getHeader().setTransferEncoding(UString("7bit"));
            part->setText(block.c_str());
            m_parts.push_back(std::move(part));
        } else if (kind.startsWithIgnoreCase("UUENCODE")) {
            UString beginLine;
            beginLine.assignBytes(block.data(),
                                  static_cast<std::int64_t>(block.find_first_of("\r\n") == std::string::npos
                                                                ? block.size()
                                                                : block.find_first_of("\r\n")),
                                  0);
            beginLine.trim();
            UString fileName;
            beginLine.getField(fileName, u' ', 2);
            fileName.trim();
            auto part = std::make_unique<CMIMEMessage>();
            part->getHeader().setAttachmentFields(fileName, "x-uuencode", "application/octet-stream", false,
                                                  0);
            part->setText(block.c_str());
            m_parts.push_back(std::move(part));
        } else {
            m_body.appendBytes(block.data(), static_cast<std::int64_t>(block.size()));
        }
    }
    m_header.setMultipartType("multipart/mixed", nullptr);
}

void CMIMEMessage::getDecodedBody(DataBuffer& out) const
{
    // The body is only read.
    decodeTransferEncoding(out, const_cast<DataBuffer&>(m_body));
}

void CMIMEMessage::decodeTransferEncoding(DataBuffer& out, DataSource& encoded) const
{
    const UString coding = m_header.getTransferEncoding();
    std::vector<std::uint8_t> copy;
    const std::int64_t length = encoded.length();
    const std::uint8_t* bytes = sourceBytes(encoded, &out, copy);
    if (coding.startsWithIgnoreCase("x-uuencode")) {
        DataBuffer in;
        in.appendBytes(bytes, length);
        uudecode(out, in);
    } else if (coding.startsWithIgnoreCase("quoted-printable")) {
        quotedDecodeBytes(out, bytes, length, false);
    } else if (coding.startsWithIgnoreCase("base64")) {
        base64Decode(out, bytes, length, nullptr);
    } else {
        out.clear();
        out.reserveExactly(length);
        out.appendBytes(bytes, length);
    }
}

void CMIMEMessage::encodeTransferEncoding(DataBuffer& out, DataSource& data) const
{
    const UString coding = m_header.getTransferEncoding();
    std::vector<std::uint8_t> copy;
    const std::int64_t length = data.length();
    const std::uint8_t* bytes = sourceBytes(data, &out, copy);
    if (coding.startsWithIgnoreCase("quoted-printable")) {
        quotedEncodeToBuffer(out, bytes, length, true);
    } else if (coding.startsWithIgnoreCase("base64")) {
        base64Encode(out, bytes, length, true, nullptr);
    } else {
        out.clear();
        out.reserveExactly(length);
        out.appendBytes(bytes, length);
    }
}

std::int64_t CMIMEMessage::getSize()
{
    if (const CMIMEField* disposition = m_header.findField("Content-Disposition")) {
        if (disposition->getValue().containsIgnoreCase("attachment") ||
            disposition->getValue().containsIgnoreCase("inline")) {
            UString size;
            disposition->getParameter(size, "size", true, 0);
            if (!size.isEmpty())
                return size.toInt();
        }
    }
    const std::int64_t length = m_body.length();
    if (length == 0)
        return 0;
    if (m_header.getTransferEncoding().containsIgnoreCase("base64"))
        return (length - 2 * m_body.countOccurrences("\r\n", 0, length)) * 75 / 100;
    return length;
}

bool CMIMEMessage::getAttachmentName(UString& name, bool inAlternative) const
{
    return m_header.getAttachmentName(name, inAlternative);
}

bool CMIMEMessage::getInlineName(UString& name, bool inAlternative) const
{
    return m_header.getInlineAttachmentName(name, inAlternative);
}

CMIMEMessage* CMIMEMessage::findPart(const char* type, bool inAlternative)
{
    UString name;
    if (!getAttachmentName(name, inAlternative) && !m_header.isMultipart() &&
        m_header.contentTypeContains(type))
        return this;
    const bool alternative = m_header.isMultipartAlternative();
    for (const auto& part : m_parts) {
        if (CMIMEMessage* found = part->findPart(type, alternative))
            return found;
    }
    return nullptr;
}

CMIMEMessage* CMIMEMessage::findPartById(const UString& id)
{
    if (partId.equals(id))
        return this;
    for (const auto& part : m_parts) {
        if (CMIMEMessage* found = part->findPartById(id))
            return found;
    }
    return nullptr;
}

int CMIMEMessage::countAttachments(bool inAlternative) const
{
    UString name;
    int count = getAttachmentName(name, inAlternative) ? 1 : 0;
    const bool alternative = m_header.isMultipartAlternative();
    for (const auto& part : m_parts)
        count += part->countAttachments(alternative);
    return count;
}

bool CMIMEMessage::hasAttachment(bool inAlternative) const
{
    UString name;
    if (getAttachmentName(name, inAlternative))
        return true;
    const bool alternative = m_header.isMultipartAlternative();
    for (const auto& part : m_parts) {
        if (part->hasAttachment(alternative))
            return true;
    }
    return false;
}

void CMIMEMessage::setText(const char* text)
{
    m_body.clear();
    const std::string all(text);
    const std::size_t firstEnd = all.find_first_of("\r\n");
    if (all.empty() || firstEnd == std::string::npos || firstEnd == 0 ||
        (all[firstEnd] == '\r' && firstEnd + 1 < all.size() && all[firstEnd + 1] == '\n')) {
        m_body.appendBytes(all.data(), static_cast<std::int64_t>(all.size()));
        return;
    }
    const char form = all[firstEnd];
    std::string converted;
    converted.reserve(all.size() + all.size() / 16);
    for (char c : all) {
        if (c == form)
            converted += "\r\n";
        else
            converted += c;
    }
    m_body.appendBytes(converted.data(), static_cast<std::int64_t>(converted.size()));
}

void CMIMEMessage::setTextContent(const UString& text, bool inlineDisposition)
{
    std::u16string lines;
    const std::u16string& all = text.text();
    lines.reserve(all.size() + all.size() / 16);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] == u'\r' || all[i] == u'\n') {
            if (all[i] == u'\r' && i + 1 < all.size() && all[i + 1] == u'\n')
                ++i;
            lines += u"\r\n";
        } else {
            lines += all[i];
        }
    }
    UString normalised;
    normalised.adoptBuffer(std::move(lines));
    // The bytes are in the charset the Content-Type names (UTF-8 when it names none or one the
    // system cannot write), so that what the header says holds.
    UString charset;
    m_header.getCharset(charset);
    std::int32_t codePage = kCodePageUTF8;
    if (!charset.isEmpty() && lookupCharset(codePage, charset) && codePage == kCodePageBytes)
        codePage = normalised.hasNonLatin1() ? kCodePageUTF8 : 28591;
    std::int64_t count = 0;
    const char* bytes = normalised.toMultiByteSafe(codePage, &count);
    DataBuffer data;
    data.appendBytes(bytes, count);
    setBodyData(data, inlineDisposition);
}

void CMIMEMessage::setBodyData(DataSource& data, bool inlineDisposition)
{
    encodeTransferEncoding(m_body, data);
    if (inlineDisposition)
        m_header.setField("Content-Disposition", UString("inline"));
}

void CMIMEMessage::setAttachment(DataSource& data, const UString& fileName, bool inlineDisposition)
{
    if (m_header.findField("Content-Type") == nullptr)
        m_header.setAttachmentFields(fileName, "base64", nullptr, inlineDisposition, data.length());
    encodeTransferEncoding(m_body, data);
}

void CMIMEMessage::addPart(std::unique_ptr<CMIMEMessage> part)
{
    m_parts.push_back(std::move(part));
}

void CMIMEMessage::write(DataSource& out)
{
    if (!m_parts.empty() && !m_header.hasMultipartBoundary())
        m_header.setMultipartType("multipart/mixed", nullptr);
    DataBuffer head;
    m_header.writeMailFields(head);
    if (m_header.fieldCount() > 0)
        head.appendBytes("\r\n", 2);
    head.appendBytes("\r\n", 2);
    out.appendBytes(head.data(), head.length());
    if (m_body.length() > 0)
        out.appendBytes(m_body.data(), m_body.length());
    if (m_parts.empty())
        return;
    const std::string boundary = utf8Of(m_header.getBoundary());
    if (m_body.length() > 0)
        out.appendBytes("\r\n", 2);
    for (const auto& part : m_parts) {
        const std::string open = "--" + boundary + "\r\n";
        out.appendBytes(open.data(), static_cast<std::int64_t>(open.size()));
        part->write(out);
        out.appendBytes("\r\n", 2);
    }
    const std::string close = "--" + boundary + "--\r\n";
    out.appendBytes(close.data(), static_cast<std::int64_t>(close.size()));
}

void uudecode(DataBuffer& out, DataSource& encoded)
{
    std::vector<std::uint8_t> copy;
    const std::int64_t length = encoded.length();
    const char* text = reinterpret_cast<const char*>(sourceBytes(encoded, nullptr, copy));
    std::string decoded;
    decoded.reserve(static_cast<std::size_t>(length));
    std::int64_t at = 0;
    bool begun = false;
    while (at < length) {
        std::int64_t next = 0;
        const std::int64_t end = mimeLineEnd(text, at, length, next);
        const std::string line(text + at, static_cast<std::size_t>(end - at));
        at = next == at ? length : next;
        if (!begun) {
            begun = line.size() >= 5 && UString(line.substr(0, 5).c_str()).equalsIgnoreCase("begin");
            continue;
        }
        if (line == "end")
            break;
        if (line.empty())
            continue;
        int count = (line[0] - 32) & 63;
        if (count == 0)
            break;
        for (std::size_t i = 1; count > 0 && i < line.size(); i += 4) {
            auto value = [&](std::size_t k) { return k < line.size() ? (line[k] - 32) & 63 : 0; };
            const int p = value(i);
            const int q = value(i + 1);
            const int r = value(i + 2);
            const int s = value(i + 3);
            const char bytes[3] = {static_cast<char>(p * 4 + q / 16), static_cast<char>(q * 16 + r / 4),
                                   static_cast<char>(r * 64 + s)};
            decoded.append(bytes, static_cast<std::size_t>(count < 3 ? count : 3));
            count -= 3;
        }
    }
    out.clear();
    out.appendBytes(decoded.data(), static_cast<std::int64_t>(decoded.size()));
}

} // namespace pelrano
