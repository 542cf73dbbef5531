#include "server/envelope_core.h"

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_file_source.h"
#include "core/crypto/aes_cipher.h"
#include "core/errors/c_exception.h"
#include "core/parsers/xml_text.h"
#include "server/envelope_keys.h"
#include "server/peer_flags.h"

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

void EnvelopeCore::write(DataSource& out, bool compress, bool encipher, const FrameWriteContext& context)
{
    DataBuffer xml;
    writeHeader(xml, context.peer);
    if (encipher) {
        DataBuffer cipher;
        aesEncryptSource(cipher, xml.data(), xml.length(), buildEnvelopeKey(kEnvelopeCipherKey).text8());
        xml.takeFrom(cipher);
    }
    const std::int64_t xmlLength = xml.length();
    const std::int64_t bodyLength = m_body.length();
    bool compressing = compress && context.peer.peerAcceptsCompressed && bodyLength < kMaxCompressedBody &&
                       !(bodyLength > 0 && m_body.isZip());
    const std::int64_t total = 8 + (encipher ? 1 : 0) + xmlLength + bodyLength;
    if (total > kMaxShortFrame)
        compressing = false;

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

} // namespace pelrano
