#include "core/streams/data_stream.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "core/bytes/data_source_errors.h"
#include "core/crypto/aes_cipher.h"
#include "core/crypto/base64.h"
#include "core/crypto/builtin_secrets.h"
#include "core/crypto/digest.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"

namespace pelrano {

namespace {

constexpr std::int32_t kHeaderSize = 4;
// The stored form of the key text starts with this character; reading it takes the
// replacement in its place and drops the characters at 3 to 6.
constexpr char16_t kKeyTextMarker = u'#';
constexpr char16_t kKeyTextReplacement = u'K';

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

template <class T> T toBigEndian(T value)
{
    if constexpr (std::endian::native == std::endian::big || sizeof(T) == 1) {
        return value;
    } else {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i)
            std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
}

[[noreturn]] void raiseVersionError(std::int32_t code, const UString& message)
{
    throwAppException(AppException(code, message));
}

UString versionLaterText()
{
    return AppLanguage::lookup("ERR_STREAM_VERSION_LATER");
}

// The stream pass phrase: the lowercase hexadecimal MD5 of the key text's 8-bit form.
std::string streamPassPhrase()
{
    UString hex;
    MD5HexOfUString(hex, DataStream::keyText());
    return hex.toMultiByte(kCodePageBytes);
}

} // namespace

DataStream::DataStream(std::int16_t objectVersion, bool enciphered)
    : m_objectVersion(objectVersion), m_enciphered(enciphered)
{
    reset();
}

DataStream::~DataStream() = default;

std::unique_ptr<StreamableObject> DataStream::createObject(std::uint16_t classCode)
{
    UString message = AppLanguage::lookup("ERR_UNEXPECTED");
    message += ": ";
    message += static_cast<std::int32_t>(classCode);
    throwAppException(AppException(kErrUnknownClass, message));
}

void DataStream::reset()
{
    m_versionStack.clear();
    m_versionStack.shrink_to_fit();
    m_position = 0;
    m_currentVersion = 0;
    m_formatVersion = kFormatVersion;
}

UString DataStream::keyText()
{
    UString text = builtinSecret(BuiltinSecret::StreamKeyText);
    if (text.isEmpty() || text.text()[0] != kKeyTextMarker)
        return text;
    std::u16string edited = text.text();
    edited[0] = kKeyTextReplacement;
    if (edited.size() > 3)
        edited.erase(3, std::min<std::size_t>(4, edited.size() - 3));
    UString result;
    result.assignWide(edited.data(), static_cast<std::int64_t>(edited.size()));
    return result;
}

// --- Writing -------------------------------------------------------------------------------------

void DataStream::beginWrite()
{
    if (m_direction == 1)
        throwAppException(AppException(kErrUnexpected, "DataStream wrongDirectionW"));
    m_direction = 2;
    writeHeaderIfNeeded();
}

void DataStream::writeHeaderIfNeeded()
{
    if (m_position > 0)
        return;
    const std::int16_t header[2] = {toBigEndian(m_objectVersion), toBigEndian(m_formatVersion)};
    m_buffer.appendBytes(header, kHeaderSize);
    m_position += kHeaderSize;
}

void DataStream::append(const void* bytes, std::int32_t n)
{
    if (n < 0)
        raiseUnexpectedRange();
    if (static_cast<std::int64_t>(m_position) + n > kMax32BitCount)
        raiseTooLargeFor32();
    m_buffer.appendBytes(bytes, n);
    m_position += n;
}

template <class T> void DataStream::writeBigEndian(T value)
{
    value = toBigEndian(value);
    writeBytes(&value, sizeof value);
}

template <class T> void DataStream::readBigEndian(T* value)
{
    readBytes(value, sizeof *value);
    *value = toBigEndian(*value);
}

void DataStream::writeBytes(const void* bytes, std::int32_t n)
{
    beginWrite();
    append(bytes, n);
}

void DataStream::writeInt8(std::int8_t value)
{
    writeBytes(&value, 1);
}

void DataStream::writeUInt8(std::uint8_t value)
{
    writeBytes(&value, 1);
}

void DataStream::writeInt16(std::int16_t value)
{
    writeBigEndian(value);
}

void DataStream::writeUInt16(std::uint16_t value)
{
    writeBigEndian(value);
}

void DataStream::writeInt32(std::int32_t value)
{
    writeBigEndian(value);
}

void DataStream::writeUInt32(std::uint32_t value)
{
    writeBigEndian(value);
}

void DataStream::writeInt64(std::int64_t value)
{
    writeBigEndian(value);
}

void DataStream::writeDouble(double value)
{
    writeInt64(std::bit_cast<std::int64_t>(value));
}

void DataStream::writeString(const UString& text)
{
    // The 8-bit form is made once, before anything is written, so a text that cannot be
    // converted leaves no half-written value behind.
    std::int64_t count = 0;
    const char* bytes = text.toMultiByte(kCodePageOwn, &count);
    if (count > kMax32BitCount)
        raiseTooLargeFor32();
    writeInt32(static_cast<std::int32_t>(count));
    writeUInt32(static_cast<std::uint32_t>(codePageToStreamCode(text.getCodePage())));
    append(bytes, static_cast<std::int32_t>(count));
}

void DataStream::writeProtectedString(const UString& text)
{
    UString protectedForm;
    std::int8_t flag = 1;
    try {
        base64EncodeInCodePage(protectedForm, text, nullptr, true);
    } catch (const CException&) {
        protectedForm = text;
        flag = 0;
    }
    writeString(protectedForm);
    writeInt8(flag);
    writeInt32(text.getCodePage());
}

void DataStream::writeData(DataBuffer& data)
{
    writeSource(data);
}

void DataStream::writeSource(DataSource& data)
{
    const std::int64_t length = data.length();
    checkFits32(length);
    writeInt32(static_cast<std::int32_t>(length));
    if (static_cast<std::int64_t>(m_position) + length > kMax32BitCount)
        raiseTooLargeFor32();
    m_buffer.appendSource(data);
    m_position += static_cast<std::int32_t>(length);
}

// --- Reading -------------------------------------------------------------------------------------

std::int64_t DataStream::remaining()
{
    return m_buffer.length() - m_position;
}

void DataStream::requireRemaining(std::int64_t n)
{
    if (n < 0 || n > remaining())
        raiseUnexpectedRange();
}

void DataStream::readHeaderFormat()
{
    std::int16_t header[2] = {0, 0};
    m_buffer.read(header, 0, kHeaderSize);
    const std::int16_t objectVersion = toBigEndian(header[0]);
    const std::int16_t format = toBigEndian(header[1]);
    if (format < 1 || format > kFormatVersion) {
        UString message = versionLaterText();
        message += "\r\nstreamVersion=";
        message += format;
        message += " currentPos=";
        message += kHeaderSize;
        message += " streamLen=";
        message += m_buffer.length();
        // The header stays unread, so every later read raises the same error.
        raiseVersionError(format < 1 || format > 1004 ? kErrInvalidVersion : kErrStreamVersionLater, message);
    }
    m_formatVersion = format;
    m_currentVersion = objectVersion;
}

void DataStream::readVersionOrHeader()
{
    readHeaderFormat();
    if (m_currentVersion < 0 || m_currentVersion > m_objectVersion) {
        m_currentVersion = 0;
        raiseVersionError(kErrStreamVersionLater, versionLaterText());
    }
    m_position = kHeaderSize;
}

std::int16_t DataStream::currentVersion()
{
    if (m_position <= 0)
        readVersionOrHeader();
    return m_currentVersion;
}

void DataStream::readRaw(void* destination, std::int32_t n)
{
    if (n < 0)
        raiseUnexpectedRange();
    m_buffer.read(destination, m_position, n);
    m_position += n;
}

void DataStream::readBytes(void* destination, std::int32_t n)
{
    currentVersion();
    readRaw(destination, n);
}

void DataStream::readInt8(std::int8_t* value)
{
    readBytes(value, 1);
}

void DataStream::readUInt8(std::uint8_t* value)
{
    readBytes(value, 1);
}

void DataStream::readInt16(std::int16_t* value)
{
    readBigEndian(value);
}

void DataStream::readUInt16(std::uint16_t* value)
{
    readBigEndian(value);
}

void DataStream::readInt32(std::int32_t* value)
{
    readBigEndian(value);
}

void DataStream::readUInt32(std::uint32_t* value)
{
    readBigEndian(value);
}

void DataStream::readInt64(std::int64_t* value)
{
    readBigEndian(value);
}

void DataStream::readDouble(double* value)
{
    std::int64_t bits = 0;
    readInt64(&bits);
    *value = std::bit_cast<double>(bits);
}

void DataStream::readString(UString* text)
{
    text->clear();
    std::int32_t n = 0;
    std::uint32_t code = 0;
    readInt32(&n);
    readUInt32(&code);
    const std::int32_t codePage = streamCodeToCodePage(static_cast<std::int32_t>(code));
    if (n <= 0) {
        text->setCodePage(codePage);
        return;
    }
    requireRemaining(n);
    text->assignBytes(reinterpret_cast<const char*>(m_buffer.data() + m_position), n, codePage);
    m_position += n;
}

void DataStream::readProtectedString(UString* text)
{
    UString stored;
    readString(&stored);
    std::int8_t flag = 0;
    readInt8(&flag);
    std::int32_t codePage = 0;
    if (m_formatVersion >= 4)
        readInt32(&codePage);
    if (flag == 0) {
        *text = stored;
        return;
    }
    if (m_formatVersion >= 3) {
        try {
            base64DecodeText(*text, stored, codePage, nullptr);
        } catch (const CException&) {
            *text = stored;
        }
        return;
    }
    // Formats 1 and 2 kept the bytes with their halves exchanged.
    std::int64_t count = 0;
    const char* bytes = stored.toMultiByte(kCodePageOwn, &count);
    std::string plain(bytes, static_cast<std::size_t>(std::min<std::int64_t>(count, stored.length())));
    for (char& byte : plain) {
        const auto b = static_cast<unsigned char>(byte);
        byte = static_cast<char>(static_cast<unsigned char>((b << 4) | (b >> 4)));
    }
    text->assign(plain.c_str());
}

void DataStream::checkReadDirection()
{
    if (m_direction == 2)
        throwAppException(AppException(kErrUnexpected, "DataStream wrongDirectionR"));
}

void DataStream::readData(DataSource& target)
{
    checkReadDirection();
    std::int32_t n = 0;
    readInt32(&n);
    readBytesInto(target, n);
}

void DataStream::readBytesInto(DataSource& target, std::int32_t n)
{
    checkReadDirection();
    m_direction = 1;
    target.clear();
    if (n <= 0)
        return;
    if (n > remaining())
        raiseDataError(kErrRange, "Load buffer fault");
    target.appendDLL(m_buffer, m_position, n);
    m_position += n;
}

// --- Files and encipherment ----------------------------------------------------------------------

bool DataStream::makeFileBytes(DataBuffer& file)
{
    file.clear();
    if (!m_enciphered) {
        file.appendBytes(m_buffer.data(), m_buffer.length());
        return true;
    }
    // The plain header in front comes from the stream's own first four bytes: an empty stream
    // gets its header now; a buffer too short to hold one cannot be saved.
    if (m_buffer.length() == 0) {
        m_position = 0;
        writeHeaderIfNeeded();
    }
    if (m_buffer.length() < kHeaderSize)
        return false;
    const std::string passPhrase = streamPassPhrase();
    file.appendBytes(m_buffer.data(), kHeaderSize);
    aesEncryptBytes([&](const std::uint8_t* bytes,
                        std::size_t n) { file.appendBytes(bytes, static_cast<std::int64_t>(n)); },
                    m_buffer.data(), m_buffer.length(), passPhrase.c_str());
    return true;
}

bool DataStream::saveToFile(const UString& path, int mode)
{
    if (!m_enciphered)
        return m_buffer.saveToFileSafely(path, true, mode);
    DataBuffer file;
    return makeFileBytes(file) && file.saveToFileSafely(path, true, mode);
}

bool DataStream::loadFromFile(const UString& path)
{
    if (!m_buffer.loadFromFile(path))
        return false;
    reset();
    prepareRead();
    return true;
}

void DataStream::prepareRead()
{
    if (m_enciphered)
        decipherBody();
    m_position = 0;
    m_currentVersion = 0;
}

void DataStream::decipherBody()
{
    m_position = 0;
    readHeaderFormat();
    if (m_formatVersion < 3)
        return;
    const std::string passPhrase = streamPassPhrase();
    DataBuffer plain;
    aesDecryptBytes([&](const std::uint8_t* bytes,
                        std::size_t n) { plain.appendBytes(bytes, static_cast<std::int64_t>(n)); },
                    m_buffer.data() + kHeaderSize, m_buffer.length() - kHeaderSize, passPhrase.c_str());
    m_buffer.takeFrom(plain);
}

} // namespace pelrano
