#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/streams/streamable_object.h"
#include "core/text/list.h"
#include "core/text/ustring.h"

namespace pelrano {

class CStringList;
class KeyValue;
class KeyValueList;
class Long;

// The program's serialisation format (the settings file, HTML documents with embedded files,
// clip data): a 4-byte header, then typed values in big-endian byte order with nothing between
// them. Header: int16 object version (the writer's), int16 format version (4 for every stream
// written; 1 to 4 are read, each as its writer wrote it).
//
// Values: int8/uint8 1 byte; int16/uint16 2; int32/uint32 4; int64 and double 8 (IEEE 754);
// text = int32 byte count n, uint32 encoding code (codePageToStreamCode), n bytes; protected
// text = a text holding the Base64 of the secret's bytes, int8 flag, int32 code page; raw block
// = int32 n, n bytes; nested object version = int16. Secrets among stored settings (passwords,
// tokens) go through writeProtectedString, never writeString.
//
// A stream is made for one use: writing (the first value puts the header in front; the owner
// then saves it or takes the buffer's bytes) or reading (the owner loads a file or fills the
// buffer; the first value read takes and checks the header). Enciphered streams keep the
// header plain and encipher the whole stream behind it on disk (AES-128 under the stream pass
// phrase, see keyText).
//
// Failures are AppExceptions: kErrRange for any value past the end of the stream (the translated
// "ERR_UNEXPECTED"; "Load buffer fault" for a raw block), kErrInvalidVersion and
// kErrStreamVersionLater for version errors (the translated "ERR_STREAM_VERSION_LATER"),
// kErrUnexpected for a write after a raw-block read ("DataStream wrongDirectionW") and the
// reverse ("DataStream wrongDirectionR"). Counts and lengths read from a stream are checked
// against the bytes that remain before any memory is reserved, so a damaged or hostile stream
// raises one of these and never makes a large allocation.
//
// One thread at a time per stream; no lock.
class DataStream {
public:
    static constexpr std::int16_t kFormatVersion = 4;
    static constexpr std::int32_t kMaxListCount = 10000000;

    DataStream(std::int16_t objectVersion, bool enciphered);
    DataStream(const DataStream&) = delete;
    DataStream& operator=(const DataStream&) = delete;
    virtual ~DataStream();

    // The factory of object lists: a new object for a stored class code, or null for a code the
    // stream does not build. The base builds nothing: it raises kErrUnknownClass with the
    // translated "ERR_UNEXPECTED", ": " and the code.
    virtual std::unique_ptr<StreamableObject> createObject(std::uint16_t classCode);

    // Forgets the nested versions; position 0, current version 0, format version 4. The direction
    // of use is kept.
    void reset();

    // The file form of the stream into `file` (emptied first): the buffer as it is, or for an
    // enciphered stream the plain four-byte header followed by the whole stream enciphered. An
    // empty enciphered stream gets its header first; false, with `file` empty, when the buffer
    // holds fewer than 4 bytes. Raises what enciphering raises.
    [[nodiscard]] bool makeFileBytes(DataBuffer& file);
    // Saves the buffer through a temporary file renamed over the path (see
    // DataSource::saveToFileSafely), enciphered when the stream is. An empty enciphered stream
    // gets its header first; one whose buffer holds fewer than 4 bytes is not saved. False when
    // the file cannot be written.
    // `mode`: the saved file's permission bits (see DataSource::saveToFileSafely; negative: the
    // old file's, 0600 for a new one).
    [[nodiscard]] bool saveToFile(const UString& path, int mode = -1);
    // Replaces the buffer by the file and prepares it for reading; false when the file cannot be
    // read. An enciphered stream deciphers a format 3 or 4 body here: header errors
    // (kErrInvalidVersion, kErrStreamVersionLater) and deciphering failures (the framework
    // failure EBADMSG) are raised, leaving the loaded file in the buffer. Formats 1 and 2 were
    // written before encipherment and stay as they are.
    [[nodiscard]] bool loadFromFile(const UString& path);
    // Deciphers when enciphered, then position 0 and current version 0.
    void prepareRead();

    // The stream's bytes; the owner may fill it before reading or take it after writing.
    DataBuffer& buffer() { return m_buffer; }
    std::int32_t position() const { return m_position; }
    std::int16_t formatVersion() const { return m_formatVersion; }
    std::int16_t objectVersion() const { return m_objectVersion; }

    // The version of the object being read: the header's object version at top level (read
    // first when nothing has been read yet), a nested object's version inside it.
    std::int16_t currentVersion();

    // --- Values ------------------------------------------------------------------------------
    void writeInt8(std::int8_t value);
    void writeUInt8(std::uint8_t value);
    void writeInt16(std::int16_t value);
    void writeUInt16(std::uint16_t value);
    void writeInt32(std::int32_t value);
    void writeUInt32(std::uint32_t value);
    void writeInt64(std::int64_t value);
    void writeDouble(double value);
    void readInt8(std::int8_t* value);
    void readUInt8(std::uint8_t* value);
    void readInt16(std::int16_t* value);
    void readUInt16(std::uint16_t* value);
    void readInt32(std::int32_t* value);
    void readUInt32(std::uint32_t* value);
    void readInt64(std::int64_t* value);
    void readDouble(double* value);

    // n bytes as they are (every value above goes through them). n < 0 raises kErrRange.
    void writeBytes(const void* bytes, std::int32_t n);
    void readBytes(void* destination, std::int32_t n);

    // A text in its own code page. The whole 8-bit form is stored (also the zero bytes of a
    // UTF-16 text); the count gives the bytes that follow.
    void writeString(const UString& text);
    // The destination takes the stored code page as its tag; a count of 0 or less reads as an
    // empty text and consumes nothing more.
    void readString(UString* text);
    void writeProtectedString(const UString& text);
    void readProtectedString(UString* text);

    // A raw block: int32 length, then the bytes. More than 2,147,483,647 bytes raise kErrRange
    // "Too large for 32bit function".
    void writeData(DataBuffer& data);
    void writeSource(DataSource& data);
    // Reads the int32 count, then readBytesInto.
    void readData(DataSource& target);
    // Clears the target and appends the next n bytes (n <= 0: none). More than remain raises
    // kErrRange "Load buffer fault" with the target empty.
    void readBytesInto(DataSource& target, std::int32_t n);

    // --- Objects and nested versions -----------------------------------------------------------
    void writeObject(const StreamableObject& object) { object.write(*this); }
    void readObject(StreamableObject& object) { object.read(*this); }
    // The version of the embedded record that follows.
    void writeObjectVersion(std::int16_t version) { writeInt16(version); }
    // Reads an embedded record's version and makes it current, keeping the enclosing one. A
    // version below 0 or above `highest` raises kErrStreamVersionLater (it stays current;
    // popObjectVersion still returns to the enclosing one).
    void readObjectVersion(std::int16_t highest);
    // Returns to the enclosing version; 105 (translated "ERR_UNEXPECTED") when none is kept.
    void popObjectVersion();

    // --- Lists ---------------------------------------------------------------------------------
    // Object list: int32 count, then per item its class code (uint16; one byte in format 1) and
    // its fields. Reading replaces the items of an owning list (kErrUnexpected for a list that
    // does not own its items); a count below 0 or above 10,000,000 raises kErrUnexpected "Invalid
    // list size in DataStream::read:" and the count; a count the rest of the stream cannot hold
    // raises kErrRange; a code the factory does not build, or builds as an object of another
    // class than T, raises
    // 115. The list's listeners hear one change (kind 0) after a complete read and nothing after
    // a failure; the items read before a failure stay in the list.
    template <class T> void writeObjectList(const List<T>& list)
    {
        static_assert(std::is_base_of_v<StreamableObject, T>);
        writeInt32(list.count());
        for (std::int32_t i = 0; i < list.count(); ++i) {
            const T* item = list.get(i);
            writeUInt16(item->classCode());
            item->write(*this);
        }
    }
    template <class T> void readObjectList(List<T>& list)
    {
        static_assert(std::is_base_of_v<StreamableObject, T>);
        const std::int32_t n = readObjectListCount(list.ownsItems());
        list.ensureSize(n);
        list.suspendNotifications(true);
        try {
            list.deleteAll();
            for (std::int32_t i = 0; i < n; ++i) {
                std::unique_ptr<StreamableObject> object = createObject(readClassCode());
                T* item = dynamic_cast<T*>(object.get());
                if (item == nullptr)
                    raiseUnknownClass();
                item->read(*this);
                list.append(item);
                static_cast<void>(object.release()); // the list owns it now
            }
        } catch (...) {
            list.suspendNotifications(false);
            throw;
        }
        list.suspendNotifications(false);
        list.notifyListeners(nullptr, kListChanged);
    }

    // String list: int32 count, then the texts. Reading replaces the items of an owning list.
    void writeStringList(const List<UString>& list);
    void readStringList(List<UString>& list);
    // Number list: int32 count, then int32 values. Reading replaces the items of an owning list.
    void writeLongList(const List<Long>& list);
    void readLongList(List<Long>& list);

    // Packed string list: int32 count, int32 byte count of the text area, the text area (each
    // string followed by its NUL), then count offsets into it as 4-byte little-endian numbers.
    // Reading replaces the list's strings; sizes the rest of the stream cannot hold raise
    // kErrRange, offsets that do not describe the text exactly raise kErrUnexpected and leave the
    // list empty.
    void writeCStringList(const CStringList& list);
    void readCStringList(CStringList& list);

    // Key/value list: int32 count, then per entry its type byte, key text and value text.
    // Reading adds the entries read after the present ones (never replacing one of the same key).
    void writeKeyValueList(const KeyValueList& list);
    void readKeyValueList(KeyValueList& list);

    // The stream pass phrase material in force: the built-in secret StreamKeyText (a setting),
    // whose stored form begins with a marker character; that form reads as the text with the
    // marker replaced and the characters at positions 3 to 6 removed.
    static UString keyText();

private:
    template <class T> void writeBigEndian(T value);
    template <class T> void readBigEndian(T* value);
    void beginWrite();
    void writeHeaderIfNeeded();
    void append(const void* bytes, std::int32_t n);
    void readVersionOrHeader();
    void readHeaderFormat();
    void readRaw(void* destination, std::int32_t n);
    void checkReadDirection();
    // Raises kErrRange (translated "ERR_UNEXPECTED") unless n more bytes remain to be read.
    void requireRemaining(std::int64_t n);
    std::int64_t remaining();
    void decipherBody();
    // Reads a list count of items of at least minItemSize bytes each: 0 for a count <= 0.
    std::int32_t readListCount(std::int64_t minItemSize, bool ownsItems);
    std::int32_t readObjectListCount(bool ownsItems);
    std::uint16_t readClassCode();
    [[noreturn]] static void raiseUnknownClass();
    [[noreturn]] static void raiseListStreamOwnership();

    std::int32_t m_position = 0;
    DataBuffer m_buffer;
    std::int16_t m_currentVersion = 0;
    std::int16_t m_formatVersion = kFormatVersion;
    std::int16_t m_objectVersion;
    bool m_enciphered;
    std::vector<std::int16_t> m_versionStack;
    std::uint8_t m_direction = 0; // 0 unused, 1 a raw block was read, 2 written
};

// Orders the KeyValue entries of a KeyValueList by key in the user's locale, ignoring case (the
// comparison for its sort): -1, 0 or 1.
int compareKeyValuesByKey(CoreClass* a, CoreClass* b, void* context);

} // namespace pelrano
