/*
 * Checks how encapsulated HTML documents are read from a stream, written back and have their
 * references to embedded files resolved. HtmeBytes lays out the streams by hand, so the expected
 * bytes do not come from the writer under test, and readHtme feeds them to the reader. A stream
 * holds the object version, the stream format, the page and a file count, then a class code, a
 * name and the data for each file. The tests of links and names need no stream and build their
 * input in memory.
 */
#include "core/htme/encapsulated_html_doc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/support/app_error.h"
#include "core/support/data_test_support.h"
#include "core/support/text_helpers.h"
#include "core/text/code_page.h"

namespace pelrano {
namespace {

using test::utf8;

// HTME bytes written by hand, field by field, as the apps' writers lay them out.
class HtmeBytes {
public:
    // High byte first: 3 becomes 00 03 and -1 becomes FF FF.
    HtmeBytes& i16(std::int16_t v) { return raw({static_cast<char>(v >> 8), static_cast<char>(v)}); }
    HtmeBytes& i32(std::int32_t v)
    {
        // Shifting the unsigned value moves plain bits, so a negative count keeps its pattern: -1
        // becomes four FF bytes.
        const auto u = static_cast<std::uint32_t>(v);
        return raw({static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                    static_cast<char>(u)});
    }
    HtmeBytes& byte(char c) { return raw({c}); }
    // Puts no count in front, which lets a test announce one length with i32 and then supply fewer
    // bytes.
    HtmeBytes& bytes(const std::string& b)
    {
        m_bytes += b;
        return *this;
    }
    // A text field: count, encoding code, bytes.
    HtmeBytes& text(const std::string& b, std::int32_t code = 256)
    {
        // The count is in bytes, not characters. "p" becomes 00 00 00 01, then 00 00 01 00 for
        // code 256, then 70.
        return i32(static_cast<std::int32_t>(b.size())).i32(code).bytes(b);
    }
    // A byte field: count, bytes.
    HtmeBytes& block(const std::string& b) { return i32(static_cast<std::int32_t>(b.size())).bytes(b); }
    const std::string& str() const { return m_bytes; }

private:
    // A list of chars carries zero bytes, where a C string would end at the first one. Returning
    // the object itself is what lets the field calls be chained.
    HtmeBytes& raw(std::initializer_list<char> b)
    {
        m_bytes.append(b.begin(), b.end());
        return *this;
    }
    std::string m_bytes;
};

std::unique_ptr<EncapsulatedHTMLDoc> readHtme(const std::string& bytes)
{
    // The buffer is gone when this returns, so the document must hold its own page and file data;
    // the tests read both afterwards.
    DataBuffer buffer;
    buffer.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return readEncapsulatedHTML(buffer);
}

std::string embeddedDataOf(EmbeddedFile& file)
{
    return test::bytesOf(file.data);
}

TEST(EncapsulatedHTMLDocTest, ReadsEveryVersionItsWritersWrote)
{
    // The length of 10 is given because the bytes contain a NUL; built from the literal alone, the
    // string would stop after 8 bytes.
    const std::string png("\x89PNG\r\n\x1a\n\0\1", 10);
    // Version 3, format 4: the page as a text, two-byte class codes 'n'.
    const std::string v3 = HtmeBytes()
                               .i16(3)
                               .i16(4)
                               .text("<p>Gr\xc3\xbc\xc3\x9f"
                                     "e</p><img src=\"a.png\">")
                               .i32(2)
                               .i16('n')
                               .text("a.png")
                               .block(png)
                               .i16('n')
                               .text("b b.jpg", 0)
                               .block("")
                               .str();
    auto doc = readHtme(v3);
    EXPECT_EQ(utf8(doc->html), "<p>Gr\xc3\xbc\xc3\x9f"
                               "e</p><img src=\"a.png\">");
    // Encoding code 256 in the page's text field reads as UTF-8.
    EXPECT_EQ(doc->html.getCodePage(), kCodePageUTF8);
    // ASSERT, because the lines below index the list and must not run on a shorter one.
    ASSERT_EQ(doc->files.count(), 2);
    EXPECT_EQ(utf8(doc->files.get(0)->name), "a.png");
    EXPECT_EQ(embeddedDataOf(*doc->files.get(0)), png);
    // This file was written with encoding code 0 for its name and an empty data block, and it
    // still counts as a file.
    EXPECT_EQ(utf8(doc->files.get(1)->name), "b b.jpg");
    EXPECT_EQ(embeddedDataOf(*doc->files.get(1)), "");

    // Version 2: the page as a byte field, here UTF-8 behind a byte-order mark.
    doc = readHtme(HtmeBytes()
                       .i16(2)
                       .i16(4)
                       .block("\xef\xbb\xbf<b>\xe2\x82\xac</b>")
                       .i32(1)
                       .i16('n')
                       .text("x.gif")
                       .block("GIF89a")
                       .str());
    // The three bytes EF BB BF select the encoding and do not become part of the page.
    EXPECT_EQ(utf8(doc->html), "<b>\xe2\x82\xac</b>");
    ASSERT_EQ(doc->files.count(), 1);
    EXPECT_EQ(embeddedDataOf(*doc->files.get(0)), "GIF89a");

    // Version 1 in stream format 1: one-byte class codes, 'k' for a file; Latin-1 page bytes.
    doc =
        readHtme(HtmeBytes().i16(1).i16(1).block("caf\xe9").i32(1).byte('k').text("k.png").block("K").str());
    // There is no byte-order mark here, and E9 at the end of the page is not valid UTF-8; it reads
    // as the single character U+00E9.
    EXPECT_EQ(doc->html.text(), u"caf\u00e9");
    ASSERT_EQ(doc->files.count(), 1);
    EXPECT_EQ(utf8(doc->files.get(0)->name), "k.png");

    // What the writer writes reads back the same.
    EncapsulatedHTMLStream out;
    // Comparing bytes and not documents also checks field order, counts and codes, down to the
    // code 0 of the second file's name.
    out.writeObject(*readHtme(v3));
    EXPECT_EQ(test::bytesOf(out.buffer()), v3);
}

TEST(EncapsulatedHTMLDocTest, DamagedStreamsRaiseTheirErrorWithoutALargeAllocation)
{
    // Starts a fresh stream with its two version fields, so each case below spells out just the
    // part that is damaged.
    const auto head = [](std::int16_t version, std::int16_t format) {
        return HtmeBytes().i16(version).i16(format);
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::int32_t code;
    };
    // The order of the checks shows in the codes. A count of 10000000 is still allowed and fails
    // with 114 because the stream ends, while 10000001 and -1 are refused as counts with 105. Some
    // lengths announce up to 2 GB with a few bytes behind them, so a reader that reserved the
    // announced size first would ask for all of it. The class code has to fit the object version:
    // 'k' in version 3 and 'n' in version 1 both give 115.
    const std::vector<Case> cases = {
        {"empty", "", 114},
        {"header only", head(3, 4).str(), 114},
        {"page text longer than the stream", head(3, 4).i32(0x7fffffff).i32(256).bytes("abc").str(), 114},
        {"page block longer than the stream", head(2, 4).i32(0x7ffffff0).bytes("abc").str(), 114},
        {"file data longer than the stream",
         head(3, 4).text("p").i32(1).i16('n').text("a").i32(1 << 30).bytes("x").str(), 114},
        {"ten million files announced, none there", head(3, 4).text("p").i32(10000000).str(), 114},
        {"negative file count", head(3, 4).text("p").i32(-1).str(), 105},
        {"file count past the limit", head(3, 4).text("p").i32(10000001).str(), 105},
        {"unknown class code", head(3, 4).text("p").i32(1).i16('x').text("a").block("").str(), 115},
        {"old code in a new version", head(3, 4).text("p").i32(1).i16('k').text("a").block("").str(), 115},
        {"new code in an old version", head(1, 4).block("p").i32(1).i16('n').text("a").block("").str(), 115},
        {"a document where a file belongs", head(1, 1).block("p").i32(1).byte('j').block("p").i32(0).str(),
         115},
        {"format version 0", head(3, 0).text("p").i32(0).str(), 116},
        {"format version 2000", head(3, 2000).text("p").i32(0).str(), 116},
        {"format version 5", head(3, 5).text("p").i32(0).str(), 133},
        {"object version 4", head(4, 4).text("p").i32(0).str(), 133},
        {"object version -1", head(-1, 4).text("p").i32(0).str(), 133},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The error comes back as a value, so one wrong case does not keep the others from
        // running.
        const AppError error = appErrorOf([&] { readHtme(c.bytes); });
        EXPECT_TRUE(error.raised);
        EXPECT_EQ(error.code, c.code) << error.message;
    }
}

TEST(EncapsulatedHTMLDocTest, ResolvesOnlyTheAttributeValuesThatNameAnEmbeddedFile)
{
    struct Case {
        const char* what;
        const char* page;
        const char* resolved;
    };
    // Tag and attribute names match in any case, file names exactly: IMG SRC resolves, A.PNG does
    // not. After an img, the next name that ends in src and is followed by = counts, even when it
    // stands in a later tag. The prefix goes directly before the value, so quotes and spaces stay:
    // `Background = bg.gif` becomes `Background = F/bg.gif`.
    const std::vector<Case> cases = {
        {"img src, quoted either way or not", "<IMG SRC=\"a.png\"><img src='a.png'><img src=a.png>",
         "<IMG SRC=\"F/a.png\"><img src='F/a.png'><img src=F/a.png>"},
        {"table and cell backgrounds", "<table background=\"bg.gif\"><tr><TD Background = bg.gif>",
         "<table background=\"F/bg.gif\"><tr><TD Background = F/bg.gif>"},
        {"the same text elsewhere stays", "a.png: <img src=\"a.png\"> <a href=\"a.png\">a.png</a>",
         "a.png: <img src=\"F/a.png\"> <a href=\"a.png\">a.png</a>"},
        {"a value differing in case names no file", "<img src=\"A.PNG\">", "<img src=\"A.PNG\">"},
        {"an unknown value stays", "<img src=\"missing.png\">", "<img src=\"missing.png\">"},
        {"img without src takes the next src", "<img alt=x><p><script src=\"a.png\">",
         "<img alt=x><p><script src=\"F/a.png\">"},
        {"a longer name ending in src counts", "<img data-src=\"a.png\">", "<img data-src=\"F/a.png\">"},
        {"src in another attribute's value is passed over", "<img alt=\"src\" src=\"a.png\">",
         "<img alt=\"src\" src=\"F/a.png\">"},
        {"src not followed by = is passed over", "<img src a.png src=\"a.png\">",
         "<img src a.png src=\"F/a.png\">"},
        {"a name that is no single file name is never pointed at",
         "<img src=\"../../canary/p.png\"><img src=\"..\"><img src=\"c:d\">",
         "<img src=\"../../canary/p.png\"><img src=\"..\"><img src=\"c:d\">"},
        {"no embedded reference", "<p>plain</p>", "<p>plain</p>"},
    };
    EncapsulatedHTMLDoc doc;
    // The document really holds files named "../../canary/p.png", ".." and "c:d", so those
    // references stay unresolved because of their names and not because no file matches.
    for (const char* name : {"a.png", "bg.gif", "../../canary/p.png", "..", "c:d"}) {
        auto* file = new EmbeddedFile;
        file->name = name;
        doc.files.append(file);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        doc.html = c.page;
        // A page with code page 0 gives a result marked UTF-8, while the 1252 set after the loop
        // is carried over.
        doc.html.setCodePage(0);
        UString out;
        doc.resolveEmbeddedLinks(out, UString("F/"));
        EXPECT_EQ(utf8(out), c.resolved);
        EXPECT_EQ(out.getCodePage(), kCodePageUTF8);
        // The links are resolved into `out`. Writing into the page itself would leave changed
        // links in a document that may be resolved again with another prefix.
        EXPECT_EQ(utf8(doc.html), c.page) << "the document stays as it was";
    }
    // The page is still that of the last case, which has no embedded reference, so the code page
    // is kept even when nothing is replaced.
    doc.html.setCodePage(1252);
    UString out;
    doc.resolveEmbeddedLinks(out, UString("F/"));
    EXPECT_EQ(out.getCodePage(), 1252);
}

TEST(EncapsulatedHTMLDocTest, ValidEmbeddedNames)
{
    // Two leading dots do no harm inside a longer name: "..png" passes, while "." and ".." as
    // whole names are refused, as are names with a slash, a backslash or a colon.
    for (const char16_t* name : {u"a.png", u"b b.jpg", u"..png", u"\u00e9t\u00e9.gif", u".hidden"})
        EXPECT_TRUE(isValidEmbeddedName(UString(name))) << utf8(UString(name));
    for (const UString& name : {UString(""), UString("."), UString(".."), UString("a/b"), UString("a\\b"),
                                UString("c:x"), UString("../../canary/p.png")})
        EXPECT_FALSE(isValidEmbeddedName(name)) << utf8(name);
}

} // namespace
} // namespace pelrano
