#pragma once

#include <cstdint>
#include <memory>

#include "core/lists/key_value_list.h"
#include "core/search/searchable_object.h"
#include "core/text/ustring.h"

namespace pelrano {

// One entry of a folder the server offers or keeps: a file of the shared folder as the file
// manager lists or looks it up, a file received from an app, a file of the clip folder. It
// carries the entry's path as a peer names it ("/" between names), its name, size and
// modification time (absolute time), a flag word, named properties made on first use, and an
// extension under which it is presented.
//
// Stream form (class code 108): path, name, size (int64), time (double), aux value (int32),
// flags (uint16), a byte 1 and the property list when there are properties (else 0), the
// presented extension. The id, the local path and the presented path are not carried.
//
// Main thread only. The record owns its property list.
class File : public SearchableObject {
public:
    static constexpr std::uint16_t kClassCode = 108;
    static constexpr std::uint16_t kFolderFlag = 1;
    // Either keeps the record out of every search.
    static constexpr std::uint16_t kNoSearchFlags = 4 | 8;

    // Empty texts, zeros, no properties, the current time.
    File();
    // Copies every field but the presented path; the properties into a list of the copy's own.
    File(const File& other);
    File& operator=(const File&) = delete;
    ~File() override;

    void write(DataStream& stream) const override;
    void read(DataStream& stream) override;
    std::uint16_t classCode() const override { return kClassCode; }
    // False while a no-search flag is set; else the criterion's answer on the value its field
    // code names: "nm" the path, "ty" the type, "sz" the size, "ts" the time; any other code false.
    bool matches(SearchField& criterion, SearchContext& context) override;

    // Made on first use: empty, owning its entries.
    KeyValueList& getProperties();
    std::unique_ptr<File> clone() const { return std::make_unique<File>(*this); }

    bool testFlag(std::uint16_t mask) const { return (m_flags & mask) != 0; }
    void setFlag(std::uint16_t mask, bool on);
    void addFlags(std::uint16_t mask) { m_flags = static_cast<std::uint16_t>(m_flags | mask); }
    std::uint16_t getFlags() const { return m_flags; }
    void setFlags(std::uint16_t flags) { m_flags = flags; }
    bool isFolder() const { return testFlag(kFolderFlag); }
    void setFolder(bool on) { setFlag(kFolderFlag, on); }

    const UString& getLocalPath() const { return m_localPath; }
    // The name becomes the last non-empty "\"-separated component.
    void setLocalPath(const UString& path);
    // Equal sizes and paths equal character for character.
    bool isSameFile(const File& other) const;

    void setPresentedExtension(const UString& extension) { m_presentedExtension = extension; }
    const UString& getPresentedExtension() const { return m_presentedExtension; }

    // An empty value (or 0) removes the key, and the list with its last entry.
    void setProperty(const char* key, const UString& value);
    void setIntProperty(const char* key, std::int32_t value);
    // Empty (0) when there is no such entry.
    const UString& getProperty(const char* key) const;
    std::int32_t getIntProperty(const char* key) const;
    void setCAppPath(const UString& path) { setProperty("cAppPath", path); }
    const UString& getCAppPath() const { return getProperty("cAppPath"); }
    void setRAppPath(const UString& path) { setProperty("rAppPath", path); }
    const UString& getRAppPath() const { return getProperty("rAppPath"); }

    double getTime() const { return m_time; }
    void setTime(double time) { m_time = time; }
    std::int32_t getAuxValue() const { return m_auxValue; }
    void setAuxValue(std::int32_t value) { m_auxValue = value; }
    // Made from the millisecond clock on first use when none was set.
    std::int32_t getId();

    // With "srcSrvrId" set: the path before its unique suffix with its type; else with a
    // presented extension: the path with that extension; else the path.
    const UString& getPresentedPath();
    const UString& getPath() const { return m_path; }
    UString& getPath() { return m_path; }
    // Replaces the extension by "#", n, "|", the millisecond clock, "." and the extension.
    void makeUniquePath(std::int32_t n);
    // Every "\" becomes "/".
    void setPath(const UString& path);
    void setPath(const char* path) { setPath(UString(path)); }
    // out := the text after the last "." of the path (empty without one), tagged one byte per
    // character. Returns out.
    UString& getType(UString& out) const;
    // out := the byte-size text of the size, empty for 0 or less.
    UString& getSizeText(UString& out) const;
    std::int64_t getSize() const { return m_size; }
    void setSize(std::int64_t size) { m_size = size; }
    const UString& getName() const { return m_name; }
    void setName(const UString& name, std::int32_t id)
    {
        m_name = name;
        m_id = id;
    }
    void setName(const UString& name) { m_name = name; }

private:
    UString m_path;
    UString m_name;
    std::int64_t m_size = 0;
    std::int32_t m_auxValue = 0;
    std::int32_t m_id = 0;
    std::uint16_t m_flags = 0;
    double m_time;
    std::unique_ptr<KeyValueList> m_properties;
    UString m_presentedExtension;
    UString m_localPath;
    UString m_presentedPath;
};

// The low 32 bits of the millisecond clock, the id of a new record.
std::int32_t fileRecordId();

} // namespace pelrano
