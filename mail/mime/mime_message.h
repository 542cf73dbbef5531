#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/text/ustring.h"
#include "net/http/c_mime_header.h"

namespace pelrano {

class DataSource;

// One mail message or one body part of it: a header, the body as transferred (still in its
// transfer encoding) and the child parts, each again a CMIMEMessage (RFC 2045, RFC 2046).
//
// Parsing walks the text once; a part's text is parsed where it lies and only leaf bodies are
// copied. The line end before a delimiter line belongs to the delimiter (RFC 2046 section 5.1.1),
// so a parsed tree written out and parsed again is the same tree. Parts nested deeper than
// kMaxDepth stay one leaf that keeps their text as its body (nothing is dropped).
//
// Ownership: a message owns its parts; deleting it deletes the subtree. One thread at a time.
class CMIMEMessage {
public:
    static constexpr int kMaxDepth = 64;

    CMIMEMessage() = default;
    CMIMEMessage(const char* text, std::int64_t length);
    explicit CMIMEMessage(DataSource& source);
    CMIMEMessage(const CMIMEMessage&) = delete;
    CMIMEMessage& operator=(const CMIMEMessage&) = delete;
    virtual ~CMIMEMessage() = default;

    // Fills the message from MIME text: the header (CMIMEHeader::parseMail, which raises its
    // limits as AppException kErrInvalidHeader), then the parts between the boundary's delimiter
    // lines or the body. A text that starts with a UTF-16 or UTF-32 byte-order mark is read as
    // that text in UTF-8. A header "Encoding" (RFC 1154) splits the body into parts. The preamble
    // and the epilogue are dropped; a missing close delimiter keeps the part in progress.
    void parse(const char* text, std::int64_t length);
    void parse(DataSource& source);

    CMIMEHeader& getHeader() { return m_header; }
    const CMIMEHeader& getHeader() const { return m_header; }
    DataBuffer& getBody() { return m_body; }
    const std::vector<std::unique_ptr<CMIMEMessage>>& getParts() const { return m_parts; }
    // Whether parsing stopped nesting here (kMaxDepth) and kept the text as this leaf's body.
    bool isDepthCut() const { return m_depthCut; }

    // out = the body with its transfer encoding undone (x-uuencode, quoted-printable, base64).
    void getDecodedBody(DataBuffer& out) const;
    // The content size shown to users: the disposition's "size", else the body length (for
    // base64 three quarters of it without line ends).
    std::int64_t getSize();

    bool getAttachmentName(UString& name, bool inAlternative) const;
    bool getInlineName(UString& name, bool inAlternative) const;
    // The first leaf that is no attachment and whose Content-Type holds the type, depth first.
    CMIMEMessage* findPart(const char* type, bool inAlternative);
    CMIMEMessage* findPartById(const UString& id);
    int countAttachments(bool inAlternative) const;
    bool hasAttachment(bool inAlternative) const;

    // Building. setText: the body is the text with its first kind of line end made CR LF.
    void setText(const char* text);
    // The body is the text with CR LF line ends, as UTF-8, in the part's transfer encoding.
    void setTextContent(const UString& text, bool inlineDisposition);
    void setBodyData(DataSource& data, bool inlineDisposition);
    // Without a Content-Type yet: the attachment's fields (type from the file name, base64).
    void setAttachment(DataSource& data, const UString& fileName, bool inlineDisposition);
    void addPart(std::unique_ptr<CMIMEMessage> part);
    // Appends the MIME text of the message and its subtree. A message with parts whose header is
    // not multipart becomes multipart/mixed with a new boundary first.
    void write(DataSource& out);

    // out is emptied, then receives the result; the header's Content-Transfer-Encoding decides.
    void decodeTransferEncoding(DataBuffer& out, DataSource& encoded) const;
    void encodeTransferEncoding(DataBuffer& out, DataSource& data) const;

    UString partId;

private:
    friend class MimeMessageReader;

    void parseAt(const char* text, std::int64_t length, int depth);
    // The body of a part that is no cut multipart: the blocks of an RFC 1154 "Encoding" field
    // (not for a multipart), else the bytes as they stand.
    void finishBody(const char* body, std::int64_t length, bool multipart);
    void splitEncodingBlocks(const char* body, std::int64_t length, const UString& blocks);

    CMIMEHeader m_header;
    DataBuffer m_body;
    std::vector<std::unique_ptr<CMIMEMessage>> m_parts;
    bool m_depthCut = false;
};

// Decodes the uuencode text after its "begin" line into out (emptied first), up to the "end"
// line or a line of count 0.
void uudecode(DataBuffer& out, DataSource& encoded);

} // namespace pelrano
