// The shared-file record: paths, types, properties, the unique and presented paths, the stream
// form and the search test.
#include <gtest/gtest.h>

#include "core/bytes/data_buffer.h"
#include "core/search/search_field.h"
#include "core/streams/data_stream.h"
#include "core/time/date_time.h"
#include "server/files/file.h"
#include "server/support/server_test_support.h"

namespace pelrano::testing {
namespace {

// Exercises single File records in memory, with no shared folder behind them: a test sets fields
// and compares the getters, the derived paths or the bytes of the stream form. Reading and writing
// are tested as a pair through a DataStream, so both sides must agree on the layout. Texts are
// turned to UTF-8 here, so that expectations can be plain string literals.
std::string recordText(const UString& text)
{
    return utf8Of(text);
}

TEST(FileTest, NewRecordHasTheTimeOfItsMakingAndAStableId)
{
    const double before = nowAbsoluteTime();
    File file;
    // One second of slack on either side keeps the comparison from failing on a small difference
    // between clock readings.
    EXPECT_GE(file.getTime(), before - 1);
    EXPECT_LE(file.getTime(), nowAbsoluteTime() + 1);
    EXPECT_TRUE(file.getPath().isEmpty());
    const std::int32_t id = file.getId();
    EXPECT_NE(id, 0);
    EXPECT_EQ(file.getId(), id);
    EXPECT_EQ(file.getProperty("srcSrvrId").length(), 0);
}

TEST(FileTest, PathsTypesAndNames)
{
    File file;
    file.setPath(UString("a\\b\\c.txt"));
    EXPECT_EQ(recordText(file.getPath()), "a/b/c.txt");
    UString type;
    EXPECT_EQ(recordText(file.getType(type)), "txt");
    EXPECT_EQ(type.getCodePage(), 0);
    file.setPath("notes");
    EXPECT_TRUE(file.getType(type).isEmpty());

    file.setLocalPath(UString("C:\\docs\\report.pdf"));
    EXPECT_EQ(recordText(file.getName()), "report.pdf");
    // The name is the last part of the local path, and a closing backslash does not make it empty.
    file.setLocalPath(UString("C:\\docs\\old\\"));
    EXPECT_EQ(recordText(file.getName()), "old");
}

TEST(FileTest, UniqueAndPresentedPaths)
{
    File file;
    file.setPath("docs/a.b.pdf");
    file.makeUniquePath(3);
    const std::string unique = recordText(file.getPath());
    // The mark goes in before the last dot only: docs/a.b.pdf becomes docs/a.b#3|, then more text
    // that is not pinned here, then .pdf.
    EXPECT_EQ(unique.rfind("docs/a.b#3|", 0), 0U) << unique;
    EXPECT_EQ(unique.substr(unique.size() - 4), ".pdf");

    File bare;
    bare.setPath("notes");
    bare.makeUniquePath(3);
    const std::string bareText = recordText(bare.getPath());
    EXPECT_EQ(bareText.rfind("notes#3|", 0), 0U);
    // A path without an extension still gets the dot, so the unique part ends at a dot in both
    // cases.
    EXPECT_EQ(bareText.back(), '.');

    File fromServer;
    fromServer.setPath("docs/a#3|77.pdf");
    // With a source server id set, the presented path drops everything from the # up to the
    // extension: a#3|77.pdf is shown as a.pdf.
    fromServer.setIntProperty("srcSrvrId", 5);
    EXPECT_EQ(recordText(fromServer.getPresentedPath()), "docs/a.pdf");

    File presented;
    presented.setPath("x.pdf");
    EXPECT_EQ(recordText(presented.getPresentedPath()), "x.pdf");
    // Replaces the extension in the presented path, pdf giving way to doc.
    presented.setPresentedExtension(UString("doc"));
    EXPECT_EQ(recordText(presented.getPresentedPath()), "x.doc");
}

TEST(FileTest, PropertiesComeAndGoWithTheirList)
{
    File file;
    // Setting an empty value on a record with no properties must leave no trace; the bytes written
    // now are the measure for the comparison below.
    file.setProperty("cAppPath", UString());
    DataStream empty(1, false);
    file.write(empty);

    file.setProperty("note", UString("12abc"));
    // The number is read from the leading digits and the rest is ignored; an absent property
    // counts as 0.
    EXPECT_EQ(file.getIntProperty("note"), 12);
    EXPECT_EQ(file.getIntProperty("missing"), 0);
    file.setProperty("note", UString());
    DataStream removed(1, false);
    file.write(removed);
    // The same record is written both times, so its time and other fields agree, and a difference
    // could come only from the properties. Removing the last one must leave no empty list behind.
    EXPECT_EQ(bytesOf(empty.buffer()), bytesOf(removed.buffer()));

    file.setCAppPath(UString("/usr/bin/x"));
    // The id is made from the clock at its first use; a clone copies the one made before it.
    const std::int32_t id = file.getId();
    auto copy = file.clone();
    // The clone has properties of its own: the change made to it must not show in the original.
    copy->setRAppPath(UString("/r"));
    EXPECT_EQ(recordText(copy->getCAppPath()), "/usr/bin/x");
    EXPECT_TRUE(file.getRAppPath().isEmpty());
    EXPECT_EQ(copy->getId(), id);
    EXPECT_EQ(file.getId(), id);
}

TEST(FileTest, SizeTexts)
{
    // Sizes of zero or less give no text. The unit changes above a boundary, not on it: 1024 is
    // still bytes and 1048576 still KB. Small values get one decimal, as 1536 / 1024 = 1.5, while
    // 10 and 1024 are shown without; 3221225472 is 3 x 1024^3.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, ""},          {-5, ""},         {1023, "1023 b"},     {1024, "1024 b"},
        {1536, "1.5 KB"}, {10240, "10 KB"}, {1048576, "1024 KB"}, {3221225472LL, "3.0 GB"},
    };
    for (const auto& [size, text] : cases) {
        File file;
        file.setSize(size);
        UString out;
        EXPECT_EQ(recordText(file.getSizeText(out)), text) << size;
    }
}

TEST(FileTest, StreamFormCarriesTheRecordButNotItsIdOrLocalPath)
{
    File file;
    file.setPath(UString(u"Fotos/\u00E9t\u00E9.jpg"));
    file.setName(UString("n"), 42);
    // Needs more than 32 bits, so a narrower size field in the stream would show.
    file.setSize(5000000000LL);
    file.setTime(123456.5);
    file.setAuxValue(-7);
    file.setFlags(0x21);
    file.setProperty("k", UString("v"));
    file.setIntProperty("srcSrvrId", 9);
    file.setPresentedExtension(UString("png"));
    // Set after setName, this replaces the name: the record read back is called y, not n, although
    // the local path itself is not carried over.
    file.setLocalPath(UString("C:\\x\\y"));
    DataStream out(1, false);
    file.write(out);

    DataStream in(1, false);
    const std::string bytes = bytesOf(out.buffer());
    in.buffer().appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    // The bytes must be in the buffer before this call, and the call must come before the first
    // read.
    in.prepareRead();
    File back;
    back.read(in);
    EXPECT_EQ(back.getPath(), file.getPath());
    EXPECT_EQ(recordText(back.getName()), "y");
    EXPECT_EQ(back.getSize(), 5000000000LL);
    EXPECT_EQ(back.getTime(), 123456.5);
    EXPECT_EQ(back.getAuxValue(), -7);
    EXPECT_EQ(back.getFlags(), 0x21);
    EXPECT_EQ(recordText(back.getProperty("k")), "v");
    EXPECT_EQ(back.getIntProperty("srcSrvrId"), 9);
    EXPECT_EQ(recordText(back.getPresentedExtension()), "png");
    EXPECT_TRUE(back.getLocalPath().isEmpty());
    // 42 was given to the sender's record; the one read back does not take it over.
    EXPECT_NE(back.getId(), 42);
    EXPECT_EQ(back.classCode(), 108);
}

TEST(FileTest, SameFileComparesSizeAndExactPath)
{
    File a;
    File b;
    // The two paths differ in the case of one letter, which is enough to make them different files
    // even at equal size.
    a.setPath("Report.pdf");
    b.setPath("report.pdf");
    a.setSize(10);
    b.setSize(10);
    EXPECT_FALSE(a.isSameFile(b));
    b.setPath("Report.pdf");
    EXPECT_TRUE(a.isSameFile(b));
    b.setSize(11);
    EXPECT_FALSE(a.isSameFile(b));
}

TEST(FileTest, SearchTestPicksTheFieldAndHonoursTheNoSearchFlags)
{
    File file;
    file.setPath("photo.jpg");
    SearchContext context;
    SearchField byName(10);
    byName.setFieldCode(searchFieldCode("nm"));
    SearchField other(10);
    other.setFieldCode(searchFieldCode("xx"));
    EXPECT_FALSE(file.matches(other, context));
    // 4 and 8 are set in turn, and with either one the name field finds nothing.
    file.setFlags(4);
    EXPECT_FALSE(file.matches(byName, context));
    file.setFlags(8);
    EXPECT_FALSE(file.matches(byName, context));
}

} // namespace
} // namespace pelrano::testing
