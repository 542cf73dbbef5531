/*
 * Checks the clipboard from both sides: bytes go in and come back through handles, while Qt's own
 * QClipboard shows what another program would see, or stands in for that program. The fixture's
 * helpers take care of handle ownership, so most checks compare plain byte strings. What is on the
 * clipboard stays there from one step to the next, so a case empties it or replaces its contents
 * before relying on what it holds.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "core/errors/c_exception.h"
#include "framework/drawing/dib.h"
#include "framework/support/application_fixture.h"
#include "framework/windows/c_clipboard.h"

namespace pelrano {
namespace {

using Bytes = std::string;

// The caller owns the returned handle and must dispose it. An empty string skips the copy, as
// there is nothing to write into the block.
Handle handleOf(const Bytes& bytes)
{
    Handle handle = newHandle(static_cast<std::int32_t>(bytes.size()));
    if (!bytes.empty())
        std::memcpy(handle->block, bytes.data(), bytes.size());
    return handle;
}

// Reads a null handle as an empty string. The bytes are copied, so the result outlives the handle,
// which stays the caller's to dispose.
Bytes bytesOf(Handle handle)
{
    return handle == nullptr ? Bytes()
                             : Bytes(static_cast<const char*>(handle->block), getHandleSize(handle));
}

// Takes one unit more than the text has, because QString::utf16() ends in a NUL: "plain" gives (5
// + 1) * 2 = 12 bytes.
Bytes utf16Of(const QString& text)
{
    return Bytes(reinterpret_cast<const char*>(text.utf16()), static_cast<std::size_t>(text.size() + 1) * 2);
}

class CClipboardTest : public test::ApplicationTest {
protected:
    CClipboard& clipboard() { return *app->GetClipboard(); }
    void put(std::int32_t format, const Bytes& bytes)
    {
        Handle handle = handleOf(bytes);
        clipboard().PutData(format, handle);
        // Disposed before anything is read back, so later reads can't lean on the caller's handle.
        disposeHandle(handle);
    }
    Bytes read(std::int32_t format)
    {
        // Starts null, so a format with no data comes out as an empty string.
        Handle handle = nullptr;
        clipboard().ReadData(format, &handle);
        const Bytes bytes = bytesOf(handle);
        disposeHandle(handle);
        return bytes;
    }
    static QClipboard& system() { return *QGuiApplication::clipboard(); }
};

TEST_F(CClipboardTest, TextRoundTripsAsUtf8InBothFormats)
{
    ASSERT_EQ(CClipboard::instance(), app->GetClipboard());
    // The second text makes the two encodings differ in length: 10 UTF-16 units, the emoji taking
    // two, but 16 UTF-8 bytes. With the NUL that is 22 bytes in one format and 17 in the other.
    for (const QString& text :
         {QStringLiteral("plain"), QStringLiteral("Grüße ✓ 😀"), QStringLiteral("two\nlines\t.")}) {
        clipboard().EmptyClipboard();
        put(CClipboard::kUnicodeTextFormat, utf16Of(text));
        EXPECT_EQ(system().text(), text);
        EXPECT_EQ(read(CClipboard::kUnicodeTextFormat), utf16Of(text)) << "UTF-16 with one NUL";
        EXPECT_EQ(read(CClipboard::kTextFormat), text.toStdString() + '\0') << "UTF-8 with one NUL";

        clipboard().EmptyClipboard();
        // The explicit length of 5 keeps the leading NUL; without it the literal would count as
        // empty and nothing would follow the text.
        put(CClipboard::kTextFormat, text.toStdString() + Bytes("\0junk", 5));
        EXPECT_EQ(system().text(), text) << "the text ends at its NUL";
        EXPECT_EQ(clipboard().DataSize(CClipboard::kTextFormat),
                  static_cast<std::int32_t>(text.toUtf8().size() + 1));
    }
    // Set through Qt alone, so the text has no NUL of its own; the one read back is added on the
    // way.
    system().setText(QStringLiteral("from elsewhere"));
    EXPECT_EQ(read(CClipboard::kTextFormat), Bytes("from elsewhere") + '\0');
}

TEST_F(CClipboardTest, RegisteredFormatsKeepTheirExactBytesBesideText)
{
    const std::int32_t format = registerClipboardFormat("clip-items");
    EXPECT_GE(format, CClipboard::kFirstRegisteredFormat);
    EXPECT_EQ(registerClipboardFormat("clip-items"), format);
    // A new name takes the next number, while a known one, as above, gets its old number back.
    EXPECT_EQ(registerClipboardFormat("other"), format + 1);
    EXPECT_EQ(clipboardFormatName(format), "clip-items");
    for (const char* bad : {"", "a/b", "x y", "../up"})
        EXPECT_EQ(registerClipboardFormat(bad), 0) << bad;

    // The length must be given, as the data starts with a NUL. It counts 23 written bytes and the
    // literal's own closing NUL.
    const Bytes data("\0\1\2 binary \0 with NULs\xff", 24);
    clipboard().EmptyClipboard();
    put(CClipboard::kUnicodeTextFormat, utf16Of(QStringLiteral("caption")));
    // No emptying between the two puts: the second must add its format to the first, not replace
    // it.
    put(format, data);
    EXPECT_EQ(read(format), data);
    EXPECT_EQ(clipboard().lastSize(), 24);
    EXPECT_EQ(system().text(), QStringLiteral("caption")) << "what the program put before stays";
    const QByteArray stored = system().mimeData()->data(QStringLiteral("application/x-pelrano-clip-items"));
    // 4 bytes of count and 24 of data; the count's first byte, 0x18, is 24.
    EXPECT_EQ(stored.size(), 28);
    EXPECT_EQ(stored.left(4), QByteArray("\x18\0\0\0", 4)) << "a little-endian count leads";

    clipboard().EmptyClipboard();
    EXPECT_FALSE(clipboard().GetData(format, nullptr));
    EXPECT_EQ(clipboard().lastSize(), 0);
}

TEST_F(CClipboardTest, AnotherProgramsDataIsBoundedByItsRealSize)
{
    const std::int32_t format = registerClipboardFormat("bounded");
    // Each stored value is a 4-byte count and then data. A count beyond the 3 bytes present yields
    // just those 3, a count of 2 yields "ab", and a value too short to hold a count yields
    // nothing. The literals are split because "abc" would otherwise be read as more hex digits of
    // the escape before it.
    const struct {
        QByteArray stored;
        Bytes read;
    } cases[] = {
        {QByteArray("\xff\xff\xff\x7f"
                    "abc",
                    7),
         "abc"},
        {QByteArray("\xff\xff\xff\xff"
                    "abc",
                    7),
         "abc"},
        {QByteArray("\x02\0\0\0"
                    "abc",
                    7),
         "ab"},
        {QByteArray("\0\0\0\0"
                    "abc",
                    7),
         ""},
        {QByteArray("\x05\0", 2), ""},
        {QByteArray(), ""},
    };
    for (const auto& c : cases) {
        // QClipboard takes ownership of the object, so each pass needs a new one and none is
        // deleted here.
        auto* mime = new QMimeData;
        mime->setData(QStringLiteral("application/x-pelrano-bounded"), c.stored);
        system().setMimeData(mime);
        Handle handle = nullptr;
        EXPECT_EQ(clipboard().ReadData(format, &handle), !c.read.empty()) << c.stored.toHex().toStdString();
        EXPECT_EQ(bytesOf(handle), c.read);
        EXPECT_EQ(handle == nullptr, c.read.empty()) << "no handle is left behind";
        disposeHandle(handle);
    }
}

TEST_F(CClipboardTest, BitmapsTravelAsPackedDIBsOfTheirSize)
{
    QImage image(7, 5, QImage::Format_RGB32);
    // Red follows the column and green the row, so no two pixels match and a flipped or shifted
    // picture would show.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            image.setPixel(x, y, qRgb(x * 30, y * 50, 200));
    Handle dib = captureBitmapDIB(image);
    clipboard().EmptyClipboard();
    clipboard().PutData(CClipboard::kDIBFormat, dib);
    disposeHandle(dib);
    const QImage onClipboard = system().image();
    ASSERT_EQ(onClipboard.size(), QSize(7, 5));
    EXPECT_EQ(onClipboard.pixel(6, 4), qRgb(180, 200, 200));

    Handle back = nullptr;
    ASSERT_TRUE(clipboard().ReadData(CClipboard::kDIBFormat, &back));
    // A 40-byte header and 4 bytes for each of the 35 pixels: 180 in all.
    EXPECT_EQ(getHandleSize(back), 40 + 7 * 5 * 4);
    EXPECT_EQ(clipboard().DataSize(CClipboard::kDIBFormat), 40 + 7 * 5 * 4);
    const QImage read = dibToImage(back->block, getHandleSize(back));
    disposeHandle(back);
    ASSERT_EQ(read.size(), QSize(7, 5));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(read.pixel(x, y), image.pixel(x, y)) << x << "," << y;

    EXPECT_FALSE(clipboard().GetData(CClipboard::kTextFormat, nullptr)) << "no text beside the picture";
}

TEST_F(CClipboardTest, MissingDataAndRefusedFormats)
{
    clipboard().EmptyClipboard();
    // Deliberately not null, so the null found afterwards must have been written by the failed
    // read.
    Handle handle = reinterpret_cast<Handle>(&handle);
    EXPECT_FALSE(clipboard().ReadData(CClipboard::kUnicodeTextFormat, &handle));
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(clipboard().DataSize(CClipboard::kDIBFormat), 0);
    EXPECT_EQ(clipboard().DataSize(5), 0);
    EXPECT_EQ(clipboard().DataSize(999), 0) << "an unregistered format is never there";

    // Two zero bytes are a single UTF-16 NUL, a text of length 0.
    put(CClipboard::kUnicodeTextFormat, Bytes(2, '\0'));
    EXPECT_FALSE(clipboard().GetData(CClipboard::kUnicodeTextFormat, nullptr)) << "empty text counts as none";

    const struct {
        std::int32_t format;
        Bytes bytes;
    } refused[] = {{5, "x"}, {999, "x"}, {CClipboard::kDIBFormat, "not a bitmap at all, not even close"}};
    // Each put must throw; reaching the line after it is the failure.
    for (const auto& c : refused) {
        try {
            put(c.format, c.bytes);
            ADD_FAILURE() << c.format;
        } catch (const CException& e) {
            EXPECT_EQ(e.code, EINVAL) << c.format;
        }
    }
}

TEST_F(CClipboardTest, QuittingLeavesTheClipboardInPlace)
{
    // Quitting alone keeps the clipboard object in the chain of handlers, with the application
    // next; it goes when the application is destroyed.
    EXPECT_TRUE(app->Quit());
    ASSERT_NE(CClipboard::instance(), nullptr);
    EXPECT_EQ(CClipboard::instance()->IsA(CDirector::classId()), CClipboard::instance());
    EXPECT_EQ(CClipboard::instance()->GetNextHandler(), app.get());
    app.reset();
    EXPECT_EQ(CClipboard::instance(), nullptr);
}

} // namespace
} // namespace pelrano
