#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_source_errors.h"
#include "core/text/code_page.h"
#include "core/text/string_list.h"
#include "core/text/ustring.h"

namespace pelrano {

namespace {

// Resolves a length of -1 against the bytes available after offset and rejects negative
// ranges, before anything is read or changed.
std::int64_t checkedRange(std::int64_t offset, std::int64_t length, std::int64_t available)
{
    if (length == -1)
        length = available - offset;
    if (offset < 0 || length < 0)
        raiseUnexpectedRange();
    return length;
}

// The range check of the in-place buffer forms: the range must lie inside the buffer.
std::int64_t checkedBufferRange(DataBuffer& buffer, std::int64_t offset, std::int64_t length)
{
    length = checkedRange(offset, length, buffer.length());
    if (offset + length > buffer.length())
        raiseUnexpectedRange();
    return length;
}

} // namespace

UString::UString(DataSource& source, std::int64_t offset, std::int64_t length)
{
    assignFromSource(source, offset, length, kCodePageBytes);
}

UString::UString(DataBuffer& buffer)
{
    assignFromBuffer(buffer, 0, -1, kCodePageBytes);
}

void UString::describe(StringList& lines) const
{
    CoreClass::describe(lines);
    lines.append(*this);
}

void UString::splitInto(StringList& list, char16_t separator) const
{
    list.appendFields(*this, separator);
}

UString& UString::assignFromSource(DataSource& source, std::int64_t offset, std::int64_t length,
                                   std::int32_t codePage)
{
    if (auto* buffer = dynamic_cast<DataBuffer*>(&source))
        return assignFromBuffer(*buffer, offset, length, codePage);
    length = checkedRange(offset, length, source.length());
    if (length == 0) {
        clear();
        return *this;
    }
    checkFits32(length);
    std::vector<char> block(static_cast<std::size_t>(length));
    source.read(block.data(), offset, length);
    return assignDetected(block.data(), length, codePage);
}

UString& UString::assignFromBuffer(DataBuffer& buffer, std::int64_t offset, std::int64_t length,
                                   std::int32_t codePage)
{
    length = checkedBufferRange(buffer, offset, length);
    if (length == 0) {
        clear();
        return *this;
    }
    return assignDetected(reinterpret_cast<const char*>(buffer.data() + offset), length, codePage);
}

// A byte-order mark or well-formed UTF-8 found in the bytes outranks the given code page, even a
// nonzero one: such data is read as what it is. kCodePageNoDetect keeps every byte one character.
UString& UString::assignDetected(const char* bytes, std::int64_t length, std::int32_t codePage)
{
    if (codePage == kCodePageNoDetect)
        return assignBytes(bytes, length, codePage);
    int bomLength = 0;
    int detected = 0;
    if (detectTextEncoding(bytes, length, &bomLength, &detected) != 0)
        codePage = detected;
    if (length == bomLength) {
        clear();
        return *this;
    }
    return assignBytes(bytes + bomLength, length - bomLength, codePage);
}

UString& UString::appendFromBuffer(DataBuffer& buffer, std::int64_t offset, std::int64_t length)
{
    if (length == 0 || length < -1)
        return *this;
    length = checkedBufferRange(buffer, offset, length);
    if (length == 0)
        return *this;
    return appendBytes(reinterpret_cast<const char*>(buffer.data() + offset), length, kCodePageBytes);
}

UString& UString::appendFromSource(DataSource& source, std::int64_t offset, std::int64_t length)
{
    if (length == 0 || length < -1)
        return *this;
    length = checkedRange(offset, length, source.length());
    if (length == 0)
        return *this;
    checkFits32(length);
    std::vector<char> block(static_cast<std::size_t>(length));
    source.read(block.data(), offset, length);
    return appendBytes(block.data(), length, kCodePageBytes);
}

} // namespace pelrano
