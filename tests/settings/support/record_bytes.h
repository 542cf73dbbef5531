#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/streams/data_stream.h"
#include "core/support/text_helpers.h"
#include "core/text/app_exception.h"
#include "core/text/ustring.h"
#include "settings/settings_record_factory.h"

namespace pelrano {

// The settings stream's factory over a plain (not enciphered) stream, as the settings file's
// stream uses it.
class RecordStream : public DataStream {
public:
    explicit RecordStream(std::int16_t objectVersion) : DataStream(objectVersion, false) {}
    std::unique_ptr<StreamableObject> createObject(std::uint16_t code) override
    {
        if (auto record = createSettingsRecord(code))
            return record;
        return DataStream::createObject(code);
    }
};

// Bytes of the stream forms, big-endian, written out by hand from the format tables.
struct Bytes {
    std::string data;

    Bytes& header(std::int16_t objectVersion) { return i16(objectVersion).i16(4); }
    Bytes& u8(std::uint8_t v)
    {
        data += static_cast<char>(v);
        return *this;
    }
    Bytes& i16(std::int16_t v) { return u16(static_cast<std::uint16_t>(v)); }
    Bytes& u16(std::uint16_t v)
    {
        return u8(static_cast<std::uint8_t>(v >> 8)).u8(static_cast<std::uint8_t>(v));
    }
    Bytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    Bytes& u32(std::uint32_t v)
    {
        return u16(static_cast<std::uint16_t>(v >> 16)).u16(static_cast<std::uint16_t>(v));
    }
    Bytes& i64(std::int64_t v)
    {
        return u32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32))
            .u32(static_cast<std::uint32_t>(v));
    }
    Bytes& f64(double v)
    {
        std::uint64_t bits = 0;
        static_assert(sizeof bits == sizeof v);
        std::memcpy(&bits, &v, sizeof v);
        return i64(static_cast<std::int64_t>(bits));
    }
    // A text of ASCII bytes, encoding code 0.
    Bytes& text(const std::string& s)
    {
        i32(static_cast<std::int32_t>(s.size())).u32(0);
        data += s;
        return *this;
    }
    // A protected text: the Base64 form as a text, flag 1, code page 0.
    Bytes& secret(const std::string& base64) { return text(base64).u8(1).i32(0); }
};

inline std::unique_ptr<RecordStream> readerOf(const std::string& bytes, std::int16_t objectVersion)
{
    auto stream = std::make_unique<RecordStream>(objectVersion);
    stream->buffer().appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    stream->prepareRead();
    return stream;
}

inline std::string bytesOf(DataStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.buffer().data()),
                       static_cast<std::size_t>(stream.buffer().length()));
}

using test::utf8;

} // namespace pelrano

namespace pelrano {

// Every cut of a complete stream (after its header) must raise an AppException from `read`
// (never crash, hang or allocate wildly). Answers the number of cuts that read without a failure.
template <class ReadFn>
int cutsReadWithoutFailure(const std::string& whole, std::int16_t objectVersion, ReadFn read)
{
    int quiet = 0;
    for (std::size_t cut = 4; cut < whole.size(); ++cut) {
        auto stream = readerOf(whole.substr(0, cut), objectVersion);
        try {
            read(*stream);
            ++quiet;
        } catch (const AppException&) {
        }
    }
    return quiet;
}

} // namespace pelrano
