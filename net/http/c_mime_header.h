#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "core/text/ustring.h"

namespace pelrano {

class DataSource;

// One header field of an HTTP (or MIME) head: a name and its raw value.
class CMIMEField {
public:
    CMIMEField(const UString& name, const UString& value) : m_name(name), m_value(value) {}

    const UString& getName() const { return m_name; }
    const UString& getValue() const { return m_value; }
    void setValue(const UString& value) { m_value = value; }
    // The value with folded lines joined (every run of CR, LF, space and tab that starts with a
    // line end becomes one space). Encoded words of RFC 2047 are left as written: no HTTP peer of
    // the program sends them. Returns out.
    UString& decodeValue(UString& out) const;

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
// one parse: a head with more raises AppException 106 ("ERR_UNEXPECTED"), so that a hostile peer
// cannot grow the list without end.
//
// Ownership: the header owns its fields; a pointer handed out lives until the field is removed or
// the header is destroyed. One thread at a time.
class CMIMEHeader {
public:
    static constexpr std::int32_t kMaxFields = 1000;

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
    // The field at index (0 first); AppException 100 outside the list.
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
    // out = the value of the named field (empty when absent); with `decode` unfolded.
    UString& getDecodedField(UString& out, const char* name, bool decode) const;
    // The fields as name ": " value (UTF-8), separated by CR LF, nothing after the last one.
    void writeFields(DataSource& out) const;

private:
    std::vector<std::unique_ptr<CMIMEField>> m_fields;
};

// The value of a "Date" field for the time (seconds since the epoch, UTC):
// "Tue, 15 Nov 1994 08:12:31 GMT" (RFC 9110 section 5.6.7).
UString& makeHTTPDate(UString& out, std::time_t time);

} // namespace pelrano
