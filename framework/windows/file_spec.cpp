/*
 * Splits a path into a volume number, a folder number and a file name, and joins folder and name
 * again into a path. The numbers index text tables held by a FileSpecTables object, which
 * registers itself as the current one when constructed. It must exist before paths are numbered,
 * and a spec can be turned back into a path only while the tables that numbered it are current.
 */
#include "framework/windows/file_spec.h"

#include <cstring>

#include "core/errors/c_exception.h"
#include "framework/memory/c_void_ptr_array.h"
#include "framework/memory/pointer_block.h"
#include "framework/windows/shell_helpers.h"

namespace pelrano {
namespace {

constexpr std::int16_t kTableBlockSize = 3;

// The tables constructed last, not owned; null before the first and after that one is destroyed.
FileSpecTables* g_tables = nullptr;

const char* entryAt(const CVoidPtrArray* table, std::int32_t number)
{
    if (table == nullptr || number < 1 || number > table->GetNumItems())
        return nullptr;
    return static_cast<const char*>(table->ItemAt(number));
}

// The 1-based number of the text in the table, appended when absent.
std::int32_t numberEntry(CVoidPtrArray& table, std::string_view text, bool ignoreCase)
{
    // The copy supplies the terminating zero that a string_view lacks and the comparison and the
    // memcpy below need.
    const std::string key(text);
    // Entries are only ever appended, so a number once given out keeps naming the same text.
    for (std::int32_t i = 1; i <= table.GetNumItems(); ++i) {
        const char* entry = static_cast<const char*>(table.ItemAt(i));
        if (ignoreCase ? compareNoCase(entry, key.c_str()) == 0 : key == entry)
            return i;
    }
    auto* copy = static_cast<char*>(newPointerBlock(static_cast<std::int32_t>(key.size() + 1)));
    failIfNull(copy);
    std::memcpy(copy, key.c_str(), key.size() + 1);
    try {
        table.Add(copy);
    } catch (...) {
        // The table takes over the block only when Add succeeds; until then it must be freed here.
        freePointerBlock(copy);
        throw;
    }
    return table.GetNumItems();
}

// Frees the texts only; the array object stays with its owner.
void freeEntries(CVoidPtrArray* table)
{
    if (table == nullptr)
        return;
    for (std::int32_t i = 1; i <= table->GetNumItems(); ++i)
        freePointerBlock(table->ItemAt(i));
}

// The volume root of a path ("/" or "//host/"), empty when it has none.
std::string_view volumePart(std::string_view path)
{
    if (path.empty() || path.front() != '/')
        return {};
    // Exactly two leading slashes may name a host (POSIX leaves their meaning open); one, or
    // three and more, are the root.
    if (path.size() < 3 || path[1] != '/' || path[2] == '/')
        return path.substr(0, 1);
    // "//host/share/a" gives "//host/", while "//host" without a closing slash has no root.
    const std::size_t end = path.find('/', 2);
    if (end == std::string_view::npos || end == 2)
        return {};
    return path.substr(0, end + 1);
}

} // namespace

FileSpecTables::FileSpecTables(bool withVolumeTable)
    : m_volumes(withVolumeTable ? std::make_unique<CVoidPtrArray>(kTableBlockSize) : nullptr),
      m_folders(std::make_unique<CVoidPtrArray>(kTableBlockSize))
{
    g_tables = this;
}

FileSpecTables::~FileSpecTables()
{
    // Newer tables may have registered since, and their registration must survive this destructor.
    if (g_tables == this)
        g_tables = nullptr;
    freeEntries(m_volumes.get());
    freeEntries(m_folders.get());
}

FileSpecTables* FileSpecTables::instance()
{
    return g_tables;
}

std::int32_t FileSpecTables::volumeCount() const
{
    return m_volumes ? m_volumes->GetNumItems() : 0;
}

std::int32_t FileSpecTables::folderCount() const
{
    return m_folders->GetNumItems();
}

const char* FileSpecTables::volumeAt(std::int32_t number) const
{
    return entryAt(m_volumes.get(), number);
}

const char* FileSpecTables::folderAt(std::int32_t number) const
{
    return entryAt(m_folders.get(), number);
}

std::int16_t FileSpecTables::numberVolume(std::string_view root)
{
    // Entries count from 1, so 0 can never name a volume.
    if (!m_volumes)
        return 0;
    return static_cast<std::int16_t>(numberEntry(*m_volumes, root, true));
}

std::int32_t FileSpecTables::numberFolder(std::string_view folder)
{
    // Unlike volume roots, folders are compared exactly: "/A/" and "/a/" get two numbers.
    return numberEntry(*m_folders, folder, false);
}

std::string longPathName(std::string_view path)
{
    return std::string(path);
}

std::int32_t volumeNumberOf(std::string_view path, std::int16_t* number)
{
    const std::string full = longPathName(path);
    // The root is a view into the local string, which must therefore stay alive until the number
    // is made.
    const std::string_view root = volumePart(full);
    FileSpecTables* tables = FileSpecTables::instance();
    if (root.empty() || tables == nullptr)
        return kNoPathSeparator;
    *number = tables->numberVolume(root);
    return 0;
}

std::int32_t folderNumberOf(std::string_view path, std::int32_t* number)
{
    const std::string full = longPathName(path);
    // The folder keeps its closing slash, "/home/a.txt" giving "/home/", so that fileSpecPath can
    // append the name directly.
    const std::size_t slash = full.rfind('/');
    FileSpecTables* tables = FileSpecTables::instance();
    if (slash == std::string::npos || tables == nullptr)
        return kNoPathSeparator;
    *number = tables->numberFolder(std::string_view(full).substr(0, slash + 1));
    return 0;
}

std::int32_t makeFileSpec(std::string_view path, FileSpec* spec)
{
    // All three parts are attempted even when one fails; the first failure in the order volume,
    // folder, name is answered, and a number that could not be made keeps its old value.
    const std::int32_t volume = volumeNumberOf(path, &spec->volumeNumber);
    const std::int32_t folder = folderNumberOf(path, &spec->folderNumber);
    const std::int32_t name = fileNamePart(path, spec->name);
    return volume != 0 ? volume : folder != 0 ? folder : name;
}

std::string fileSpecPath(const FileSpec& spec)
{
    const char* folder = folderPathAt(spec.folderNumber);
    if (folder == nullptr)
        return {};
    std::string path(folder);
    path.append(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]);
    return path;
}

void fileSpecToPath(const FileSpec& spec, char* buffer, std::size_t bufferSize)
{
    if (bufferSize == 0)
        return;
    // A path that does not fit leaves an empty string rather than a shortened path: 10 bytes of
    // path need a buffer of at least 11.
    buffer[0] = '\0';
    const std::string path = fileSpecPath(spec);
    if (!path.empty() && path.size() < bufferSize)
        std::memcpy(buffer, path.c_str(), path.size() + 1);
}

const char* folderPathAt(std::int32_t number)
{
    // The text belongs to the tables and is gone once they are destroyed.
    const FileSpecTables* tables = FileSpecTables::instance();
    return tables != nullptr ? tables->folderAt(number) : nullptr;
}

} // namespace pelrano
