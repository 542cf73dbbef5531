#include "app/banners/zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes/unique_fd.h"
#include "core/text/app_exception.h"

namespace pelrano {

namespace {

// The library keeps the name of an entry in a buffer of this size with its end byte.
constexpr std::size_t kZipNameBuffer = 256;
constexpr std::size_t kZipCopyBlock = 8192;
// The library's count field gives up at this value: the walk then goes on to the last entry.
constexpr std::uint64_t kZipTrustedCount = 65535;

[[noreturn]] void raiseZip(const char* message)
{
    throwAppException(AppException(kErrZip, message, ""));
}

[[noreturn]] void raiseZipResult(const char* message, int result)
{
    throwAppException(AppException(kErrZip, message, result, ""));
}

class ZipArchiveHandle {
public:
    explicit ZipArchiveHandle(unzFile file) : m_file(file) {}
    ~ZipArchiveHandle() { unzClose(m_file); }
    ZipArchiveHandle(const ZipArchiveHandle&) = delete;
    ZipArchiveHandle& operator=(const ZipArchiveHandle&) = delete;
    unzFile get() const { return m_file; }

private:
    unzFile m_file;
};

// Closes the entry opened for reading when a failure leaves before its own close.
class ZipOpenEntry {
public:
    explicit ZipOpenEntry(unzFile file) : m_file(file) {}
    ~ZipOpenEntry()
    {
        if (m_file != nullptr)
            unzCloseCurrentFile(m_file);
    }
    ZipOpenEntry(const ZipOpenEntry&) = delete;
    ZipOpenEntry& operator=(const ZipOpenEntry&) = delete;
    // The entry's own close, which checks its CRC.
    int close()
    {
        const int result = unzCloseCurrentFile(m_file);
        m_file = nullptr;
        return result;
    }

private:
    unzFile m_file;
};

bool isZipSeparator(char c)
{
    return c == '/' || c == '\\';
}

// The parts of an entry name between its separators; empty parts and "." are dropped. Raises 145
// for a name that would leave the destination or that no file system should be handed.
std::vector<std::string> zipNameParts(const std::string& name)
{
    if (!name.empty() && isZipSeparator(name.front()))
        raiseZip("Zip entry name is absolute");
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        raiseZip("Zip entry name has a drive letter");
    std::vector<std::string> parts;
    std::string part;
    const auto endPart = [&] {
        if (part == "..")
            raiseZip("Zip entry name leads outside the folder");
        if (!part.empty() && part != ".")
            parts.push_back(part);
        part.clear();
    };
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            raiseZip("Zip entry name holds a control character");
        if (isZipSeparator(c))
            endPart();
        else
            part += c;
    }
    endPart();
    return parts;
}

[[noreturn]] void raiseZipFolder()
{
    raiseTranslated(kErrCantCreateDirectory, "ERR_CANT_CREATE_DIRECTORY");
}

// Makes (when missing) and opens the folder `name` inside the open folder `parent`, never through
// a symbolic link.
UniqueFd openZipFolder(int parent, const std::string& name)
{
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
        raiseZipFolder();
    UniqueFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid())
        raiseZipFolder();
    return folder;
}

// A DOS date-time (date in the high 16 bits) in local time as a system time; -1 when it names no
// valid moment.
time_t zipEntryTime(std::uint32_t dosDateTime)
{
    std::tm local{};
    local.tm_year = static_cast<int>((dosDateTime >> 25) & 0x7f) + 80;
    local.tm_mon = static_cast<int>((dosDateTime >> 21) & 0x0f) - 1;
    local.tm_mday = static_cast<int>((dosDateTime >> 16) & 0x1f);
    local.tm_hour = static_cast<int>((dosDateTime >> 11) & 0x1f);
    local.tm_min = static_cast<int>((dosDateTime >> 5) & 0x3f);
    local.tm_sec = static_cast<int>(dosDateTime & 0x1f) * 2;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

void writeZipBlock(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            raiseZip("Error in writing extracted file");
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

class ZipExtraction {
public:
    ZipExtraction(int destination, unzFile archive, const char* password, const ZipLimits& limits)
        : m_destination(destination), m_archive(archive), m_password(password), m_limits(limits)
    {
    }

    void extractEntries()
    {
        unz_global_info64 info{};
        const int result = unzGetGlobalInfo64(m_archive, &info);
        if (result != UNZ_OK)
            raiseZipResult("Error %d with zipfile in unzGetGlobalInfo", result);
        const bool trusted = info.number_entry < kZipTrustedCount;
        if (trusted && info.number_entry > static_cast<std::uint64_t>(m_limits.maxEntries))
            raiseZip("Zip archive has too many entries");
        // An archive without entries has no current entry to begin with.
        if (trusted && info.number_entry == 0)
            return;
        for (std::uint64_t i = 0; !trusted || i < info.number_entry; ++i) {
            if (i >= static_cast<std::uint64_t>(m_limits.maxEntries))
                raiseZip("Zip archive has too many entries");
            extractEntry();
            if (trusted && i + 1 >= info.number_entry)
                break;
            const int next = unzGoToNextFile(m_archive);
            if (next != UNZ_OK) {
                if (!trusted)
                    break;
                raiseZipResult("Error %d with zipfile in unzGoToNextFile", next);
            }
        }
    }

private:
    void extractEntry()
    {
        unz_file_info64 info{};
        char nameBuffer[kZipNameBuffer] = {};
        const int result =
            unzGetCurrentFileInfo64(m_archive, &info, nameBuffer, sizeof nameBuffer, nullptr, 0, nullptr, 0);
        if (result != UNZ_OK)
            raiseZipResult("error %d with zipfile in unzGetCurrentFileInfo", result);
        if (info.size_filename >= kZipNameBuffer)
            raiseZip("Zip entry name is too long");
        const std::string name(nameBuffer, info.size_filename);
        if (name.find('\0') != std::string::npos)
            raiseZip("Zip entry name holds a control character");
        std::vector<std::string> parts = zipNameParts(name);
        const bool folderEntry = name.empty() || isZipSeparator(name.back());
        if (folderEntry) {
            openFolders(parts, parts.size());
            return;
        }
        if (parts.empty())
            raiseZip("Zip entry has no name");
        const UniqueFd folder = openFolders(parts, parts.size() - 1);
        const int parent = folder.valid() ? folder.get() : m_destination;
        copyEntry(parent, parts.back(), static_cast<std::uint32_t>(info.dosDate));
    }

    // Opens the first `count` parts as folders below the destination, making those that are
    // missing; an invalid descriptor stands for the destination itself.
    UniqueFd openFolders(const std::vector<std::string>& parts, std::size_t count)
    {
        UniqueFd current;
        for (std::size_t i = 0; i < count; ++i)
            current = openZipFolder(current.valid() ? current.get() : m_destination, parts[i]);
        return current;
    }

    void copyEntry(int parent, const std::string& fileName, std::uint32_t dosDateTime)
    {
        const int opened = unzOpenCurrentFilePassword(m_archive, m_password);
        if (opened != UNZ_OK)
            raiseZipResult("Error %d with zipfile in unzOpenCurrentFilePassword", opened);
        ZipOpenEntry entry(m_archive);
        UniqueFd file(
            ::openat(parent, fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.valid())
            throwAppException(AppException(kErrZip, "Error opening file", errno, ""));
        const std::unique_ptr<char[]> block(new char[kZipCopyBlock]);
        for (;;) {
            const int read = unzReadCurrentFile(m_archive, block.get(), static_cast<unsigned>(kZipCopyBlock));
            if (read == Z_DATA_ERROR)
                throwAppException(
                    AppException(kErrArchivePassword, "Password required or data corrupted", ""));
            if (read < 0)
                raiseZipResult("Error %d with unzipping file", read);
            if (read == 0)
                break;
            m_unpacked += read;
            if (m_unpacked > m_limits.maxUnpackedBytes)
                raiseZip("Zip archive unpacks to more than its limit");
            writeZipBlock(file.get(), block.get(), static_cast<std::size_t>(read));
        }
        const time_t stamp = zipEntryTime(dosDateTime);
        if (stamp != static_cast<time_t>(-1)) {
            const timespec times[2] = {{0, UTIME_OMIT}, {stamp, 0}};
            ::futimens(file.get(), times);
        }
        if (!file.close().ok())
            raiseZip("Error in writing extracted file");
        const int closed = entry.close();
        if (closed != UNZ_OK)
            raiseZipResult("Error %d with zipfile in unzCloseCurrentFile", closed);
    }

    int m_destination;
    unzFile m_archive;
    const char* m_password;
    ZipLimits m_limits;
    std::int64_t m_unpacked = 0;
};

// True for an archive of no entries: nothing but its end record (and a comment). The library
// refuses to open one, though it is a valid archive.
bool isEmptyZipArchive(const std::string& path)
{
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    unsigned char record[22];
    if (!file.valid() || ::read(file.get(), record, sizeof record) != static_cast<ssize_t>(sizeof record))
        return false;
    const std::string_view signature(reinterpret_cast<const char*>(record), 4);
    const bool noEntries = record[8] == 0 && record[9] == 0 && record[10] == 0 && record[11] == 0;
    const auto commentLength = static_cast<off_t>(record[20] | (record[21] << 8));
    struct stat info {};
    return signature == std::string_view("PK\x05\x06", 4) && noEntries && ::fstat(file.get(), &info) == 0 &&
           info.st_size == static_cast<off_t>(sizeof record) + commentLength;
}

} // namespace

void extractZipToFolder(const UString& folder, const UString& archivePath, const char* password,
                        const ZipLimits& limits)
{
    if (password != nullptr && *password == '\0')
        password = nullptr;
    const UniqueFd destination(::open(utf8Of(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!destination.valid())
        raiseZipFolder();
    const std::string path = utf8Of(archivePath);
    unzFile file = unzOpen64(path.c_str());
    if (file == nullptr) {
        if (isEmptyZipArchive(path))
            return;
        raiseZip("Error opening zip archive");
    }
    const ZipArchiveHandle archive(file);
    ZipExtraction(destination.get(), archive.get(), password, limits).extractEntries();
}

} // namespace pelrano
