#include "core/support/data_test_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "core/data_source_errors.h"

namespace pelrano::testing {

namespace {

void removeTree(const std::string& path)
{
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string child = path + "/" + name;
            struct stat st {};
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                chmod(child.c_str(), 0700);
                removeTree(child);
            } else {
                unlink(child.c_str());
            }
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

} // namespace

TempFolder::TempFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pelrano-data-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = buffer.data();
}

TempFolder::~TempFolder()
{
    removeTree(m_path);
}

std::vector<std::string> TempFolder::names() const
{
    std::vector<std::string> result;
    if (DIR* dir = opendir(m_path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                result.push_back(name);
        }
        closedir(dir);
    }
    std::sort(result.begin(), result.end());
    return result;
}

std::string readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::int64_t fileSize(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

std::string bytesOf(DataSource& source)
{
    std::string bytes(static_cast<std::size_t>(source.length()), '\0');
    source.read(bytes.data(), 0, static_cast<std::int64_t>(bytes.size()));
    return bytes;
}

std::string randomBytes(std::size_t count, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

void expectAppError(const std::function<void()>& fn, std::int32_t code, const char* text)
{
    try {
        fn();
        ADD_FAILURE() << "expected AppException " << code;
    } catch (const AppException& e) {
        EXPECT_EQ(e.codeText.text(), UString(code).text());
        if (text != nullptr) {
            EXPECT_EQ(e.message.text(), UString(text).text());
        }
    }
}

void PlainSource::appendBytes(const void* data, std::int64_t count)
{
    if (count > 0)
        m_bytes.append(static_cast<const char*>(data), static_cast<std::size_t>(count));
}

void PlainSource::read(void* dest, std::int64_t offset, std::int64_t count)
{
    if (offset < 0 || count < 0 || offset + count > length())
        raiseUnexpectedRange();
    if (m_failFrom >= 0 && offset + count > m_failFrom)
        raiseDataError(124, "Error reading from file");
    m_largestRead = std::max(m_largestRead, count);
    std::memcpy(dest, m_bytes.data() + offset, static_cast<std::size_t>(count));
}

void PlainSource::write(const void* src, std::int64_t offset, std::int64_t count)
{
    if (offset < 0 || count < 0 || offset + count > length())
        raiseUnexpectedRange();
    std::memcpy(m_bytes.data() + offset, src, static_cast<std::size_t>(count));
}

void PlainSource::setLength(std::int64_t n)
{
    if (n < 0 || n > length())
        raiseUnexpectedRange();
    m_bytes.resize(static_cast<std::size_t>(n));
}

void PlainSource::removeFromStart(std::int64_t n)
{
    if (n < 0 || n > length())
        raiseUnexpectedRange();
    m_bytes.erase(0, static_cast<std::size_t>(n));
}

} // namespace pelrano::testing
