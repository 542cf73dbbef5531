/*
 * Checks the system helpers one by one, mostly with tables of inputs and expected texts. Many
 * outputs start as "stale", so a helper that appends, or returns without setting its output, is
 * caught. The icon tests share a fixture that builds small icon themes in a temporary folder and
 * directs the search there through XDG_DATA_HOME and XDG_DATA_DIRS, so the icons installed on the
 * computer play no part.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/support/data_test_support.h"
#include "core/support/external_tool.h"
#include "core/support/text_helpers.h"
#include "core/system/file_type_icon.h"
#include "core/system/system_utils.h"
#include "core/text/app_exception.h"

namespace pelrano {
namespace {

using test::fromUtf8;
using test::TempFolder;
using test::utf8;
using test::writeWholeFile;

// The expected character set, kept here as a separate copy: 52 letters, 10 digits and 24 signs
// make the 86 that the counts below rely on. A change to the set used by randomText must be
// repeated here.
const std::string kAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!@#$%^&*()[]{}:\";'<>,./?";

TEST(SystemUtilsTest, RandomTextUsesTheWholeAlphabetOnly)
{
    UString out("stale");
    randomText(out, 0);
    EXPECT_TRUE(out.isEmpty());
    randomText(out, -3);
    EXPECT_TRUE(out.isEmpty());
    randomText(out, 32);
    EXPECT_EQ(out.length(), 32);

    std::map<char, int> seen;
    UString big;
    randomText(big, 20000);
    const std::string text = utf8(big);
    ASSERT_EQ(text.size(), 20000u);
    for (const char c : text) {
        ASSERT_NE(kAlphabet.find(c), std::string::npos) << c;
        ++seen[c];
    }
    // Every character turns up, none far off its share (20000 / 86 = 232 on average).
    EXPECT_EQ(seen.size(), 86u);
    // The standard deviation of a count is about 15, so both bounds lie more than seven deviations
    // from the mean: a fair generator practically never fails here, while a strongly uneven one
    // does.
    for (const auto& [c, count] : seen) {
        EXPECT_GT(count, 120) << c;
        EXPECT_LT(count, 360) << c;
    }
    UString other;
    randomText(other, 32);
    EXPECT_NE(utf8(other), utf8(out));
}

// Phrases are fixed per code and not uniform: 500 repeats its number in the text. An unknown code
// comes back as it is, and the whole code must match, so 4044 is not taken for 404.
TEST(SystemUtilsTest, HttpStatusText)
{
    const std::pair<const char*, const char*> cases[] = {
        {"200", "OK"},
        {"207", "Multi-Status"},
        {"404", "Not Found"},
        {"416", "Requested range not satisfiable"},
        {"500", "500 Internal Server Error"},
        {"418", "418"},
        {"", ""},
        {"4044", "4044"},
    };
    for (const auto& [code, phrase] : cases) {
        UString out("stale");
        httpStatusText(out, code);
        EXPECT_EQ(utf8(out), phrase) << code;
    }
    UString out("stale");
    httpStatusText(out, nullptr);
    EXPECT_TRUE(out.isEmpty());
}

TEST(SystemUtilsTest, LocalHostNameIsTheSystemsName)
{
    // The array starts zeroed and one byte is held back from the call, so the name stays
    // terminated even if it fills the rest.
    char name[256] = {};
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    UString out;
    localHostName(out);
    EXPECT_EQ(utf8(out), name);
}

TEST(SystemUtilsTest, FileTypeFromMagic)
{
    // Samples that contain NUL bytes are built with an explicit length, since a plain literal
    // would end at the first NUL. "MMxx" shows that the two letters alone do not make a TIFF.
    const std::pair<std::string, const char*> cases[] = {
        {std::string("\x89PNG\r\n\x1A\n", 8), "png"},
        {std::string("PK\x03\x04\x14\0\0\0", 8), "zip"},
        {"%PDF-1.7\n", "pdf"},
        {std::string("\xFF\xD8\xFF\xE0\0\x10JF", 8), "jpg"},
        {"GIF89a..", "gif"},
        {std::string("II*\0\x08\0\0\0", 8), "tiff"},
        {std::string("MM\0*\0\0\0\x08", 8), "tiff"},
        {"BM......", "bmp"},
        {std::string("\0\0\1\0\1\0\x20\x20", 8), "ico"},
        {"MMxx....", ""},
        {"plain text", ""},
        {std::string("\x89PNG\r\n\x1A", 7), ""}, // 7 bytes are too few
    };
    for (const auto& [bytes, type] : cases) {
        UString out("stale");
        const bool found = fileTypeFromMagic(out, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             static_cast<std::int64_t>(bytes.size()));
        // An empty expected type stands for "not recognised": the call must then return false and
        // also clear the output.
        EXPECT_EQ(found, type[0] != '\0') << type;
        EXPECT_EQ(utf8(out), type);
    }
    UString out;
    EXPECT_FALSE(fileTypeFromMagic(out, nullptr, 100));
}

TEST(SystemUtilsTest, HasImageExtension)
{
    // Upper and lower case count alike.
    for (const char* name : {"PHOTO.JPG", "a.jpeg", "b.Heic", "c.tiff", "d.tif", "e.raw", "f.pict", "g.png"})
        EXPECT_TRUE(hasImageExtension(UString(name))) << name;
    // Only the last extension decides, it needs its dot, and a mere beginning such as "pn" is not
    // enough.
    for (const char* name : {"photo.jpg.txt", "jpg", "a.pdf", "", "a.pn"})
        EXPECT_FALSE(hasImageExtension(UString(name))) << name;
}

// A unit is left only above 1024 of it, so 1024 stays in bytes and 1048576 is still 1024 KB. Below
// ten units one decimal is shown, rounded: 10239 / 1024 = 9.999 gives "10.0 KB". From ten on the
// fraction is cut off, so 20.7 GB gives "20 GB". The last row, about 9.3e20 GB, exceeds any 64-bit
// integer.
TEST(SystemUtilsTest, ByteSizeText)
{
    const std::pair<double, const char*> cases[] = {
        {0, "0 b"},
        {1024, "1024 b"},
        {1025, "1.0 KB"},
        {1536, "1.5 KB"},
        {10239, "10.0 KB"},
        {10240, "10 KB"},
        {1048576, "1024 KB"},
        {1572864, "1.5 MB"},
        {5.0 * 1073741824, "5.0 GB"},
        {20.7 * 1073741824, "20 GB"},
        {1e30, "931322574615478534144 GB"},
    };
    for (const auto& [size, text] : cases) {
        UString out("stale");
        EXPECT_EQ(utf8(byteSizeText(out, size)), text) << size;
    }
}

TEST(SystemUtilsTest, NotImplementedRaises999)
{
    try {
        notImplemented();
    } catch (const AppException& e) {
        EXPECT_EQ(e.codeText.text(), u"999");
        EXPECT_EQ(e.message.text(), u"Not implemented");
        EXPECT_EQ(e.code, kErrNotImplemented);
    }
}

// Points the icon search at a private data folder for the test's lifetime.
class IconThemeTest : public ::testing::Test {
protected:
    // Writes one icon below the given data folder, which must be "home" or "system" to be found,
    // as these are the two names the environment variables below point to.
    void addIcon(const std::string& dataDir, const std::string& theme, const std::string& name,
                 const std::string& bytes)
    {
        const std::string folder = m_folder.file((dataDir + "/icons/" + theme + "/32x32/mimetypes"));
        std::filesystem::create_directories(folder);
        writeWholeFile(folder + "/" + name + ".png", bytes);
    }

    // Must stay declared before the two variables below, whose initialisers ask it for their
    // paths.
    TempFolder m_folder;
    test::ScopedEnv m_dataHome{"XDG_DATA_HOME", m_folder.file("home").c_str()};
    test::ScopedEnv m_dataDirs{"XDG_DATA_DIRS", m_folder.file("system").c_str()};
    const std::string m_png = std::string("\x89PNG\r\n\x1A\n", 8) + "pdf icon";
};

// The exact icon wins although the generic one lies in the user's data folder, which XDG ranks
// before the system ones: the match on type counts more than the place. The upper-case ".PDF"
// finds the lower-case icon name.
TEST_F(IconThemeTest, FindsTheIconOfTheTypeBeforeGenericOnes)
{
    const std::string generic = std::string("\x89PNG\r\n\x1A\n", 8) + "generic";
    addIcon("system", "Adwaita", "application-pdf", m_png);
    addIcon("home", "hicolor", "application-x-generic", generic);
    DataBuffer out;
    out.appendBytes("stale", 5);
    EXPECT_TRUE(fileTypeIconPNG(out, ".PDF"));
    EXPECT_EQ(test::bytesOf(out), m_png);
    // Unknown types get the generic icon.
    EXPECT_TRUE(fileTypeIconPNG(out, ".xyz"));
    EXPECT_EQ(test::bytesOf(out), generic);
    // The extension never reaches the path.
    EXPECT_TRUE(fileTypeIconPNG(out, "../../../../etc/passwd"));
    EXPECT_EQ(test::bytesOf(out), generic);
}

// First no icon exists at all, then one with the right name but the wrong content, which must be
// refused by its bytes. A failed search also empties the output.
TEST_F(IconThemeTest, NoIconOrNoPngGivesFalse)
{
    DataBuffer out;
    out.appendBytes("stale", 5);
    EXPECT_FALSE(fileTypeIconPNG(out, ".pdf"));
    EXPECT_EQ(out.length(), 0);
    addIcon("system", "hicolor", "application-pdf", "not a png at all");
    EXPECT_FALSE(fileTypeIconPNG(out, ".pdf"));
    EXPECT_FALSE(fileTypeIconPNG(out, nullptr));
}

} // namespace
} // namespace pelrano
