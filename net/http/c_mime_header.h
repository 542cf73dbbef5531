#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "core/streams/streamable_object.h"
#include "core/text/ustring.h"

namespace pelrano {

class DataBuffer;
class DataSource;

// One header field of an HTTP or mail head: a name and its raw value. Nothing is decoded when a
// field is made; the decoding operations write into the caller's string. Its stream form is the
// name and then the value, one stream string each.
class CMIMEField : public StreamableObject {
public:
    static constexpr std::uint16_t kClassCode = 107;

    CMIMEField(const UString& name, const UString& value) : m_name(name), m_value(value) {}
    // A mail header line: the name is the text before the first ":" (kept as written), the value
    // what follows it after at most one space; a line without ":" is all value. The bytes are
    // read as UTF-8 when they are valid UTF-8, else one byte per character.
    static CMIMEField fromLine(const char* bytes, std::int64_t length);

    const UString& getName() const { return m_name; }
    const UString& getValue() const { return m_value; }
    void setValue(const UString& value) { m_value = value; }
    // Whether the name equals the text without regard to ASCII case.
    bool hasName(const char* name) const;

    // The value unfolded (a line break goes, and so does the one blank that opens a continuation
    // line before an encoded word; a soft-broken "Q" word is joined), its RFC 2047 encoded words
    // decoded and invisible format characters removed. `decoded` (may be null) becomes true
    // when a word was decoded or a character removed. A failure gives the raw value. Returns out.
    UString& decodeValue(UString& out, bool* decoded = nullptr) const;

    // The value of one parameter of a structured value ("charset", "boundary", "filename"...),
    // searched ignoring case in the raw value without its line breaks, or (decoded) in
    // decodeValue's text; empty when absent. An RFC 2231 extended value ("name*=utf-8''%C3%A9")
    // is percent-decoded and read in its charset, or in codePage when it names none (0: UTF-8
    // when the bytes are valid UTF-8, else one byte per character). Never reads past the text:
    // a malformed ending gives an empty value. Returns out.
    UString& getParameter(UString& out, const char* name, bool decoded, std::int32_t codePage) const;
    // The RFC 2231 continuation segments "name*0", "name*1"... (at most 10) joined, later
    // segments read in the first one's charset. Returns out.
    UString& getContinuedParameter(UString& out, const char* name) const;

    // Appends name ":" (and " " when spaceAfterColon) and the value as mail header text
    // (encodeHeaderText: non-ASCII pieces as UTF-8 "B" words). No line end.
    void writeLine(DataBuffer& out, bool spaceAfterColon) const;

    void write(DataStream& stream) const override;
    void read(DataStream& stream) override;
    std::uint16_t classCode() const override { return kClassCode; }

private:
    UString m_name;
    UString m_value;
};

// An ordered list of header fields as they stand in a head. Names are compared without regard to
// ASCII case; values exactly.
//
// Parsing takes header lines separated by CR LF or LF; a line that starts with a space or a tab
// continues the previous field (the line end and the white space become one space); a line
// without ":" (the status or request line) is passed over; the name is the text before the first
// ":" and the value the text after it, both with white space trimmed. The bytes are read as UTF-8
// when they are valid UTF-8, else one byte per character. At most kMaxFields fields are kept of
// one parse: a head with more raises AppException kErrInvalidHeader ("ERR_UNEXPECTED"), so that a
// hostile peer cannot grow the list without end.
//
// Ownership: the header owns its fields; a pointer handed out lives until the field is removed or
// the header is destroyed. One thread at a time.
class CMIMEHeader : public StreamableObject {
public:
    static constexpr std::int32_t kMaxFields = 1000;
    static constexpr std::uint16_t kClassCode = 106;

    CMIMEHeader() = default;
    // Parses [offset, offset + length) of the source (length -1: to its end).
    CMIMEHeader(DataSource& source, std::int64_t offset, std::int64_t length);
    CMIMEHeader(const CMIMEHeader& other);
    CMIMEHeader& operator=(const CMIMEHeader& other);
    virtual ~CMIMEHeader() = default;

    // Adds the fields of [from, to) of the source (to -1: its end) after those already there.
    void parse(DataSource& source, std::int64_t from, std::int64_t to);
    void removeAllFields() { m_fields.clear(); }
    std::int32_t fieldCount() const { return static_cast<std::int32_t>(m_fields.size()); }
    // The field at index (0 first); AppException kErrListIndex outside the list.
    CMIMEField* getField(std::int32_t index) const;
    // The first field of that name, or null.
    CMIMEField* findField(const char* name) const;
    // The first "WWW-Authenticate" field whose value contains the scheme word (any case), or null.
    CMIMEField* findWWWAuthenticate(const char* scheme) const;
    // Appends a field, also when one of that name exists. Returns it.
    CMIMEField* addField(const char* name, const UString& value);
    // Replaces the value of the first field of that name, else appends one.
    void setField(const char* name, const UString& value);
    // Removes and destroys the field; false when it is not in this header.
    bool removeField(const CMIMEField* field);
    void appendCopies(const CMIMEHeader& other);
    // out = the value of the named field (empty when absent). With `decode`: CMIMEField::decodeValue;
    // when that decoded nothing and the value's bytes were not UTF-8, they are read again in the
    // Content-Type's charset.
    UString& getDecodedField(UString& out, const char* name, bool decode) const;
    // The fields as name ": " value (UTF-8), separated by CR LF, nothing after the last one.
    void writeFields(DataSource& out) const;

    // --- Mail heads ------------------------------------------------------------------------
    // Limits of one mail head; past them parseMail raises AppException kErrInvalidHeader naming
    // the limit.
    static constexpr std::int32_t kMaxMailFields = 10000;
    static constexpr std::int64_t kMaxMailFieldBytes = 1 << 20;

    // Replaces the fields by those of a mail head (RFC 5322 section 2.2): lines end in CR LF,
    // LF or CR; a line that begins with a blank continues the field and is kept in its value
    // after CR LF; a "Q" encoded word cut by a soft line break ("?Q?" ... "=") continues too.
    // The head ends at the first empty line, a NUL byte or the end; a leading byte-order mark is
    // skipped. Each logical line becomes a field as CMIMEField::fromLine makes it. The
    // Content-Type's "boundary" parameter becomes the boundary (a later one wins; none leaves it).
    // Returns the bytes read, the empty line included.
    std::int64_t parseMail(const char* bytes, std::int64_t length);
    std::int64_t parseMail(DataSource& source, std::int64_t offset, std::int64_t length);

    const UString& getBoundary() const { return m_boundary; }
    void setBoundary(const UString& boundary) { m_boundary = boundary; }
    // The Content-Type value trimmed (empty without the field).
    UString getContentType() const;
    // The "charset" parameter of Content-Type as written, trimmed; empty when absent.
    UString& getCharset(UString& out) const;
    // Whether the Content-Type value holds the text, ignoring case.
    bool contentTypeContains(const char* text) const;
    bool isMultipart() const;
    bool isMultipartAlternative() const { return contentTypeContains("multipart/alternative"); }
    bool isMultipartMixed() const { return contentTypeContains("multipart/mixed"); }
    // A multipart Content-Type whose body the boundary can cut.
    bool hasMultipartBoundary() const { return isMultipart() && !m_boundary.isEmpty(); }

    // --- Content fields (writing) -----------------------------------------------------------
    // Parameters are appended as `; name="value"` for an ASCII value without quotes or
    // backslashes, else in the RFC 2231 extended form `name*=utf-8''%XX...`.
    void setContentType(const UString& value) { setField("Content-Type", value); }
    void setTransferEncoding(const UString& value) { setField("Content-Transfer-Encoding", value); }
    // The Content-Transfer-Encoding value trimmed; empty without the field.
    UString getTransferEncoding() const;
    // Replaces the boundary by a new one, unique within the process, and returns it.
    const UString& makeBoundary();
    // Content-Type = the multipart type (e.g. "multipart/mixed") with the boundary (made when the
    // header has none, else reused) and, when typeParameter is neither null nor empty, "type".
    void setMultipartType(const char* multipartType, const char* typeParameter);
    // Content-Type = contentType (null or empty: mimeTypeForExtension of the file name) with
    // "name", Content-Disposition = "inline" or "attachment" with "filename" (both only for a
    // non-empty name) and an unquoted "size" when size is not 0; then the transfer encoding when
    // it is neither null nor empty. Existing fields are replaced in place.
    void setAttachmentFields(const UString& fileName, const char* transferEncoding, const char* contentType,
                             bool inlineDisposition, std::int64_t size);
    // --- Part classification -----------------------------------------------------------
    // Whether the part is an attachment, and its file name (out, cleared first). A multipart
    // container never is; a disposition "attachment" with a file name, a Content-Type "name",
    // a calendar, message, "application/", JPEG/GIF/PNG or XML part is, with a made-up name when
    // it carries none; with nonTextIsAttachment (a direct child of multipart/alternative) so is
    // any part that is neither text/plain nor text/html. Names stay as given (sanitizeFileName
    // makes a path of them).
    bool getAttachmentName(UString& out, bool nonTextIsAttachment) const;
    // For a disposition "inline": its file name, else getAttachmentName. False (out untouched)
    // for any other part.
    bool getInlineAttachmentName(UString& out, bool nonTextIsAttachment) const;
    // The Content-Disposition file name (plain, then RFC 2231 segments), completed with an
    // extension; "email.eml" for an unnamed message/rfc822. False (out untouched) without one.
    bool getDispositionFileName(UString& out) const;
    // The file name as the mail gives it, nothing made up or completed: the disposition's
    // "filename" (plain, then RFC 2231 segments), else the Content-Type "name", encoded words
    // decoded. False (out untouched) when the part names none.
    bool getGivenFileName(UString& out) const;
    // Gives a name without extension one from the Content-Type (an empty name the main type).
    void completeAttachmentName(UString& name) const;
    // 3 high, 2 normal, 1 low, 0 unknown, from X-Priority, else X-MSMail-Priority or Importance.
    std::uint8_t getPriority() const;

    // --- Dates and trace fields ------------------------------------------------------------
    // The named field's date (parseMailDate: seconds since 2001 UTC, whatever the machine's zone)
    // or its zone in minutes east of UTC. False (0) when the header has no such field.
    bool getFieldDate(double& time, const char* name) const;
    bool getFieldTimeZone(std::int32_t& zoneOffset, const char* name) const;
    // When the message reached its last server: the date after the ";" of the first "Received"
    // field that gives one. False (0) when none does.
    bool getReceivedDate(double& time) const;
    // The first public IP address in the "from" part of the oldest "Received" field that names
    // one. False (out empty) when none does.
    bool getSenderAddress(UString& out) const;

    // The fields as mail header lines (CMIMEField::writeLine with a space after the colon),
    // separated by CR LF, nothing after the last one.
    void writeMailFields(DataBuffer& out) const;

    // Stream form: the boundary, the fields as an object list (count, then each field's class
    // code and stream form), then one byte that is 1 (fields are written with a space after the
    // colon). Reading replaces the fields; a field list over kMaxMailFields, a code other than
    // a field's or a cut stream raises AppException.
    void write(DataStream& stream) const override;
    void read(DataStream& stream) override;
    std::uint16_t classCode() const override { return kClassCode; }

private:
    std::vector<std::unique_ptr<CMIMEField>> m_fields;
    UString m_boundary;
};

// out = the candidate cleaned (a port or IPv6 zone and an "IPv6:" prefix dropped) when it is a
// public IPv4 or IPv6 address; true then, else false and out untouched.
bool acceptPublicAddress(UString& out, UString& candidate);
// An RFC 5322 date text for the time (seconds since the epoch, UTC): in the machine's local time
// with its numeric zone ("Tue, 15 Dec 2026 20:03:45 +0100"), or with `universal` in UTC and "GMT".
UString& formatMailDate(UString& out, std::time_t time, bool universal);
// A new field of that name whose value is formatMailDate of the time (0: now).
std::unique_ptr<CMIMEField> makeDateField(std::time_t time, bool universal, const char* name);
// A new "User-Agent" field: the product name alone, no version and no system details.
std::unique_ptr<CMIMEField> makeUserAgentField();
// A new "Message-ID" value "<unique@domain>": the time, the process and a process-wide counter
// make it unique.
UString makeMessageId(const UString& domain);

// The value of a "Date" field for the time (seconds since the epoch, UTC):
// "Tue, 15 Nov 1994 08:12:31 GMT" (RFC 9110 section 5.6.7).
UString& makeHTTPDate(UString& out, std::time_t time);

} // namespace pelrano
