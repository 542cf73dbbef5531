/*
 * Reads and writes a page together with its embedded files, and rewrites the page's links to point
 * at those files under a given prefix. For reading, a stream takes over the source bytes and then
 * fills the document; the stream's version decides how the page is stored and which class codes
 * createObject accepts. Link rewriting works on a copy of the page, one pass per tag and
 * attribute.
 */
#include "core/htme/encapsulated_html_doc.h"

#include "core/bytes/data_source.h"
#include "core/parsers/attribute_value.h"
#include "core/text/code_page.h"

namespace pelrano {

namespace {

// The first version that stores the page as a text and names its records 'n' and 'm'.
constexpr std::int16_t kFirstTextVersion = 3;
// From this version on createObject expects 'n' and 'm'; below it, 'k' and 'j'. A version 2 stream
// thus has the new codes but still a raw page.
constexpr std::int16_t kFirstNewCodesVersion = 2;

} // namespace

void EmbeddedFile::write(DataStream& stream) const
{
    stream.writeString(name);
    stream.writeData(const_cast<DataBuffer&>(data));
}

void EmbeddedFile::read(DataStream& stream)
{
    stream.readString(&name);
    stream.readData(data);
}

void EncapsulatedHTMLDoc::write(DataStream& stream) const
{
    stream.writeString(html);
    stream.writeObjectList(files);
}

void EncapsulatedHTMLDoc::read(DataStream& stream)
{
    if (stream.currentVersion() < kFirstTextVersion) {
        DataBuffer page;
        stream.readData(page);
        html = UString(page);
    } else {
        stream.readString(&html);
    }
    stream.readObjectList(files);
}

EmbeddedFile* EncapsulatedHTMLDoc::findEmbeddedFile(const UString& name) const
{
    for (std::int32_t i = 0; i < files.count(); ++i) {
        EmbeddedFile* file = files.get(i);
        if (file->name.text() == name.text())
            return file;
    }
    return nullptr;
}

void EncapsulatedHTMLDoc::rewriteTagLinks(UString& text, const char* tag, const char* attribute,
                                          const UString& prefix) const
{
    // Each search resumes one character after the last tag found, in the text as already changed.
    // When two tags lead to the same attribute, the second reads the prefixed value; if the prefix
    // contains a slash, no valid embedded name equals it, so it is not prefixed twice.
    for (std::int64_t p = text.indexOfIgnoreCase(tag, 0, -1); p >= 0;
         p = text.indexOfIgnoreCase(tag, p + 1, -1)) {
        const std::int64_t at = findAttributeName(text, attribute, p, -1);
        if (at < 0)
            return; // no such attribute after this tag, nor after any later one
        UString value;
        AttributeRange range;
        if (!readAttributeValue(value, text, at, false, &range) || range.valueStart < 0)
            continue;
        const EmbeddedFile* file = findEmbeddedFile(value);
        if (file == nullptr || !isValidEmbeddedName(file->name))
            continue;
        UString target(prefix);
        target += file->name;
        // The old value is removed at once because its offsets were measured before the text
        // changed. With prefix "p/", src="a.png" becomes src="p/a.png".
        text.remove(range.valueStart, range.valueEnd);
        text.insert(target, range.valueStart);
    }
}

void EncapsulatedHTMLDoc::resolveEmbeddedLinks(UString& out, const UString& prefix) const
{
    out = html;
    rewriteTagLinks(out, "<img", "src", prefix);
    rewriteTagLinks(out, "<table", "background", prefix);
    rewriteTagLinks(out, "<td", "background", prefix);
    if (out.getCodePage() == 0)
        out.setCodePage(kCodePageUTF8);
}

EncapsulatedHTMLStream::EncapsulatedHTMLStream() : DataStream(EncapsulatedHTMLDoc::kVersion, false)
{
}

std::unique_ptr<StreamableObject> EncapsulatedHTMLStream::createObject(std::uint16_t classCode)
{
    const bool newCodes = currentVersion() >= kFirstNewCodesVersion;
    if (classCode == (newCodes ? EmbeddedFile::kClassCode : EmbeddedFile::kOldClassCode))
        return std::make_unique<EmbeddedFile>();
    if (classCode == (newCodes ? EncapsulatedHTMLDoc::kClassCode : EncapsulatedHTMLDoc::kOldClassCode))
        return std::make_unique<EncapsulatedHTMLDoc>();
    return DataStream::createObject(classCode);
}

bool isValidEmbeddedName(const UString& name)
{
    const std::u16string& text = name.text();
    if (text.empty() || text == u"." || text == u"..")
        return false;
    // The explicit length 4 keeps the NUL in the set; without it the literal would end at the NUL.
    return text.find_first_of(std::u16string_view(u"/\\:\0", 4)) == std::u16string::npos;
}

std::unique_ptr<EncapsulatedHTMLDoc> readEncapsulatedHTML(DataSource& bytes)
{
    EncapsulatedHTMLStream stream;
    // One block of the whole size: growing it while the bytes come would hold two for a moment.
    stream.buffer().ensureCapacity(bytes.length());
    stream.buffer().takeFrom(bytes);
    // An error raised from here on leaves the caller without the input, since the stream has
    // already emptied the source.
    stream.prepareRead();
    auto document = std::make_unique<EncapsulatedHTMLDoc>();
    stream.readObject(*document);
    return document;
}

} // namespace pelrano
