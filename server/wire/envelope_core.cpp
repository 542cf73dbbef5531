#include "server/wire/envelope_core.h"

#include <string>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_file_source.h"
#include "core/crypto/aes_cipher.h"
#include "core/errors/c_exception.h"
#include "core/parsers/xml_text.h"
#include "server/wire/envelope_keys.h"
#include "server/wire/peer_flags.h"

namespace pelrano {

namespace {

// A compressed frame whose XML part and body are smaller is compressed straight into the
// frame; a larger one goes through a temporary gzip file.
constexpr std::int64_t kGzipInMemoryBelow = std::int64_t{1} << 20;

} // namespace

EnvelopeCore::EnvelopeCore(const char* type) : m_type(type)
{
}

void EnvelopeCore::copyFrom(EnvelopeCore& other)
{
    m_version = other.m_version;
    m_body.clear();
    m_body.appendSource(other.m_body);
}

void EnvelopeCore::setBodyData(DataSource& source)
{
    m_body.clear();
    m_body.appendSource(source);
}

bool EnvelopeCore::saveBodyToFile(const UString& path)
{
    DataFileSource* file = m_body.getFileSource();
    if (file != nullptr && file->isAtFileStart() && file->hasFile() && file->getFile().deleteOnClose()) {
        try {
            file->renameFile(path);
            file->setDeleteOnClose(false);
            return true;
        } catch (const CException&) {
            // Left where it was, content kept: copied below.
        }
    }
    return m_body.saveToFile(path);
}

void EnvelopeCore::writeString(DataSource& out, const char* name, const UString& text, const PeerFlags& peer)
{
    writeXMLElement(out, name, text, peer.peerUsesUTF8 ? kCodePageUTF8 : kCodePageBytes);
}

void EnvelopeCore::writeHeader(DataSource& out, const PeerFlags& peer)
{
    writeXMLStartTag(out, "header");
    writeXMLElement(out, "type", m_type, kCodePageUTF8);
    writeXMLElement(out, "version", "1");
    writeXMLIntElement(out, "envVersion", 2);
    writeElements(out, peer);
    writeXMLEndTag(out, "header");
}

void EnvelopeCore::writeElements(DataSource&, const PeerFlags&)
{
}

bool EnvelopeCore::readElement(const UString& name, const UString& text)
{
    if (name == "envVersion" || name == "version") {
        const std::int32_t version = text.toLong();
        if (version > m_version)
            m_version = version;
        return true;
    }
    return false;
}

void EnvelopeCore::startElement(const UString&, const UString&)
{
}

void EnvelopeCore::endElement(const UString&)
{
}

namespace {

void encipherXml(DataBuffer& xml)
{
    DataBuffer cipher;
    aesEncryptSource(cipher, xml.data(), xml.length(), buildEnvelopeKey(kEnvelopeCipherKey).text8());
    xml.takeFrom(cipher);
}

} // namespace

bool EnvelopeCore::compresses(bool compress, const PeerFlags& peer, std::int64_t total)
{
    const std::int64_t bodyLength = m_body.length();
    return compress && peer.peerAcceptsCompressed && bodyLength < kMaxCompressedBody &&
           !(bodyLength > 0 && m_body.isZip()) && total <= kMaxShortFrame;
}

void EnvelopeCore::write(DataSource& out, bool compress, bool encipher, const FrameWriteContext& context)
{
    DataBuffer xml;
    writeHeader(xml, context.peer);
    if (encipher)
        encipherXml(xml);
    const std::int64_t xmlLength = xml.length();
    const std::int64_t bodyLength = m_body.length();
    const std::int64_t total = 8 + (encipher ? 1 : 0) + xmlLength + bodyLength;
    const bool compressing = compresses(compress, context.peer, total);

    out.clear();
    appendFrameLengthWords(out, total);
    out.appendInt32(static_cast<std::int32_t>(xmlLength));
    if (encipher)
        out.appendByte(kCipherMark);
    if (!compressing) {
        out.appendSource(xml);
        if (bodyLength > 0)
            out.appendSource(m_body);
        return;
    }
    out.appendByte(kCompressionMark);
    DataCollection plain;
    plain.appendSource(xml);
    if (bodyLength > 0)
        plain.appendSource(m_body);
    if (plain.length() < kGzipInMemoryBelow) {
        plain.gzipTo(out);
    } else {
        DataFileSource gzip;
        context.openTempFile(gzip);
        plain.zipTo(gzip);
        out.appendSource(gzip);
    }
    out.writeInt32At(static_cast<std::int32_t>(out.length()), 0);
}

bool EnvelopeCore::writePaddedHead(DataSource& out, bool compress, bool encipher, const PeerFlags& peer,
                                   std::int64_t headBytes)
{
    out.clear();
    const std::int64_t bodyLength = m_body.length();
    const std::int64_t total = headBytes + bodyLength;
    const std::int64_t room = headBytes - 8 - (encipher ? 1 : 0);
    // The cipher pads to whole blocks and adds one when the text fills its last block: a text
    // one byte short of the room enciphers to exactly the room.
    if (room <= 0 || total > kMaxShortFrame || compresses(compress, peer, total) ||
        (encipher && room % kCipherBlockBytes != 0))
        return false;
    DataBuffer xml;
    writeHeader(xml, peer);
    const std::int64_t text = encipher ? room - 1 : room;
    if (xml.length() > text)
        return false;
    const std::string spaces(static_cast<std::size_t>(text - xml.length()), ' ');
    xml.appendBytes(spaces.data(), static_cast<std::int64_t>(spaces.size()));
    if (encipher)
        encipherXml(xml);
    if (xml.length() != room)
        return false;
    appendFrameLengthWords(out, total);
    out.appendInt32(static_cast<std::int32_t>(room));
    if (encipher)
        out.appendByte(kCipherMark);
    out.appendSource(xml);
    return true;
}

} // namespace pelrano
