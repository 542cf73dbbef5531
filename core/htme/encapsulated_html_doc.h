#pragma once

#include <cstdint>
#include <memory>

#include "core/bytes/data_buffer.h"
#include "core/streams/data_stream.h"
#include "core/streams/streamable_object.h"
#include "core/text/list.h"
#include "core/text/ustring.h"

namespace pelrano {

class DataSource;

// An HTME document: one HTML page packed with the pictures and background images it refers to,
// as the phone apps send it (a print document of format "HTMLDOC", an uploaded ".htme" file).
// It is a DataStream record:
//
//   header          int16 object version (0 to 3; written 3), int16 stream format version
//   page            version 3: a text (int32 count, uint32 encoding code, bytes);
//                   versions 0 to 2: a raw block whose bytes are decoded as text from bytes
//                   (a byte-order mark or well-formed UTF-8 decides, else one byte per character)
//   embedded files  int32 count, then per file its class code (uint16; one byte in format 1:
//                   'n' from version 2, 'k' before) and its fields: the name as a text, the data
//                   as a raw block
//
// The program only reads HTME documents; write keeps the record symmetric (and makes test
// documents). Reading raises the stream's AppExceptions (data_stream.h): kErrRange for a field
// longer than the rest of the stream, 116 and 133 for the versions, 105 for a count of files
// below 0 or above 10,000,000, 115 for an unknown class code; counts are checked against the
// bytes left before memory is reserved, so a hostile stream never makes a large allocation.

// One embedded file: its name exactly as the page refers to it, and its bytes.
class EmbeddedFile : public StreamableObject {
public:
    static constexpr std::uint16_t kClassCode = 'n';
    // The class code of versions 0 and 1.
    static constexpr std::uint16_t kOldClassCode = 'k';

    void write(DataStream& stream) const override;
    void read(DataStream& stream) override;
    std::uint16_t classCode() const override { return kClassCode; }

    UString name;
    DataBuffer data;
};

class EncapsulatedHTMLDoc : public StreamableObject {
public:
    static constexpr std::uint16_t kClassCode = 'm';
    static constexpr std::uint16_t kOldClassCode = 'j';
    static constexpr std::int16_t kVersion = 3;

    void write(DataStream& stream) const override;
    void read(DataStream& stream) override;
    std::uint16_t classCode() const override { return kClassCode; }

    // The first embedded file whose name equals the text exactly (letter case included), or
    // null.
    EmbeddedFile* findEmbeddedFile(const UString& name) const;

    // `out` = a copy of the page (text and code page) whose references to embedded files begin
    // with `prefix`: the value of every "src" attribute after an "<img", and of every
    // "background" attribute after a "<table" or a "<td" (tags and attribute names found
    // ignoring case; the attribute is the next one of that name after the tag, which may stand
    // in a later element, and a longer name ending in it also counts, as "data-src"), that
    // equals the name of an embedded file that isValidEmbeddedName accepts, becomes the prefix
    // followed by that name. Only those values change: the same text elsewhere in the page
    // stays. A page tagged with code page 0 comes out tagged UTF-8. The document is unchanged.
    void resolveEmbeddedLinks(UString& out, const UString& prefix) const;

    UString html;
    List<EmbeddedFile> files{true, 10};

private:
    // One pass of resolveEmbeddedLinks over `text` for one tag and attribute.
    void rewriteTagLinks(UString& text, const char* tag, const char* attribute, const UString& prefix) const;
};

// The stream of HTME documents: object version 3, not enciphered; its factory makes the
// embedded files of the document being read ('n' from version 2, 'k' before; any other code
// raises kErrUnknownClass).
class EncapsulatedHTMLStream : public DataStream {
public:
    EncapsulatedHTMLStream();
    std::unique_ptr<StreamableObject> createObject(std::uint16_t classCode) override;
};

// Whether an embedded file's name can be written as it is as one file in a folder of the
// reader's choice: not empty, not "." or "..", and without "/", "\", ":" or NUL. Names that fail
// are never written and never pointed at.
bool isValidEmbeddedName(const UString& name);

// Reads the document from the bytes, which the stream takes over: the source is left empty, so a
// large document is held twice at most (as stream and as files) while it is read. Raises the
// stream's errors.
std::unique_ptr<EncapsulatedHTMLDoc> readEncapsulatedHTML(DataSource& bytes);

} // namespace pelrano
