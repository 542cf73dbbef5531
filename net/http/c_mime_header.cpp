#include "net/http/c_mime_header.h"

#include <cstdio>

#include <string>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_source.h"
#include "core/mime/mime_charset.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "net/http/http_text.h"

namespace pelrano {
namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string trimmed(const std::string& text)
{
    std::size_t a = 0;
    std::size_t b = text.size();
    while (a < b && (isBlank(text[a]) || text[a] == '\r' || text[a] == '\n'))
        ++a;
    while (b > a && (isBlank(text[b - 1]) || text[b - 1] == '\r' || text[b - 1] == '\n'))
        --b;
    return text.substr(a, b - a);
}

} // namespace

CMIMEHeader::CMIMEHeader(DataSource& source, std::int64_t offset, std::int64_t length)
{
    parse(source, offset, length < 0 ? -1 : offset + length);
}

CMIMEHeader::CMIMEHeader(const CMIMEHeader& other) : StreamableObject(other), m_boundary(other.m_boundary)
{
    appendCopies(other);
}

CMIMEHeader& CMIMEHeader::operator=(const CMIMEHeader& other)
{
    if (this != &other) {
        m_fields.clear();
        appendCopies(other);
        m_boundary = other.m_boundary;
    }
    return *this;
}

void CMIMEHeader::parse(DataSource& source, std::int64_t from, std::int64_t to)
{
    const std::int64_t end = (to < 0 || to > source.length()) ? source.length() : to;
    if (from < 0 || from >= end)
        return;
    std::string bytes(static_cast<std::size_t>(end - from), '\0');
    source.read(bytes.data(), from, end - from);

    std::string name;
    std::string value;
    bool open = false;
    std::int32_t added = 0;
    auto flush = [&] {
        if (!open)
            return;
        if (++added > kMaxFields)
            throwAppException(
                AppException(kErrInvalidHeader, AppLanguage::lookup("ERR_UNEXPECTED"), "CMIMEHeader::parse"));
        m_fields.push_back(std::make_unique<CMIMEField>(textFromBytes(name), textFromBytes(trimmed(value))));
        open = false;
    };
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t lineEnd = bytes.find('\n', pos);
        if (lineEnd == std::string::npos)
            lineEnd = bytes.size();
        std::string line = bytes.substr(pos, lineEnd - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        pos = lineEnd + 1;
        if (line.empty()) {
            flush();
            continue;
        }
        if (isBlank(line[0])) {
            if (open)
                value += ' ' + trimmed(line);
            continue;
        }
        flush();
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            continue;
        name = trimmed(line.substr(0, colon));
        value = line.substr(colon + 1);
        open = !name.empty();
    }
    flush();
}

CMIMEField* CMIMEHeader::getField(std::int32_t index) const
{
    if (index < 0 || index >= fieldCount())
        throwAppException(AppException(kErrListIndex, "List index out of bounds", "CMIMEHeader::getField"));
    return m_fields[static_cast<std::size_t>(index)].get();
}

CMIMEField* CMIMEHeader::findField(const char* name) const
{
    for (const auto& field : m_fields)
        if (field->getName().equalsIgnoreCase(name))
            return field.get();
    return nullptr;
}

CMIMEField* CMIMEHeader::findWWWAuthenticate(const char* scheme) const
{
    for (const auto& field : m_fields)
        if (field->getName().equalsIgnoreCase("WWW-Authenticate") &&
            field->getValue().containsIgnoreCase(scheme))
            return field.get();
    return nullptr;
}

CMIMEField* CMIMEHeader::addField(const char* name, const UString& value)
{
    m_fields.push_back(std::make_unique<CMIMEField>(UString(name), value));
    return m_fields.back().get();
}

void CMIMEHeader::setField(const char* name, const UString& value)
{
    if (CMIMEField* field = findField(name))
        field->setValue(value);
    else
        addField(name, value);
}

bool CMIMEHeader::removeField(const CMIMEField* field)
{
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it) {
        if (it->get() == field) {
            m_fields.erase(it);
            return true;
        }
    }
    return false;
}

void CMIMEHeader::appendCopies(const CMIMEHeader& other)
{
    for (const auto& field : other.m_fields)
        m_fields.push_back(std::make_unique<CMIMEField>(*field));
}

UString& CMIMEHeader::getDecodedField(UString& out, const char* name, bool decode) const
{
    out.clear();
    const CMIMEField* field = findField(name);
    if (field == nullptr)
        return out;
    if (!decode) {
        out = field->getValue();
        return out;
    }
    bool decoded = false;
    field->decodeValue(out, &decoded);
    // Raw 8-bit text (not UTF-8: its tag is 0) belongs to the charset the Content-Type names.
    if (!decoded && out.getCodePage() == kCodePageBytes && out.hasNonAscii()) {
        UString charset;
        getCharset(charset);
        if (!charset.isEmpty())
            out.reinterpretAs(codePageForCharset(charset));
    }
    return out;
}

void CMIMEHeader::writeFields(DataSource& out) const
{
    bool first = true;
    for (const auto& field : m_fields) {
        if (!first)
            out.appendBytes("\r\n", 2);
        first = false;
        std::int64_t n = 0;
        const char* name = field->getName().toMultiByte(kCodePageUTF8, &n);
        out.appendBytes(name, n);
        out.appendBytes(": ", 2);
        const char* value = field->getValue().toMultiByte(kCodePageUTF8, &n);
        out.appendBytes(value, n);
    }
}

UString& makeHTTPDate(UString& out, std::time_t time)
{
    return formatMailDate(out, time, true);
}

} // namespace pelrano
