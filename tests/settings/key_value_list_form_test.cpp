#include <gtest/gtest.h>

#include "core/lists/key_value_list.h"
#include "core/support/app_error.h"
#include "settings/support/record_bytes.h"

namespace pelrano {
namespace {

// The key/value list as the per-printer records embed it in the settings file.
TEST(KeyValueListFormTest, StoredFormTypedValuesAndPartialReads)
{
    KeyValueList list;
    list.put(UString("pair"), 2.9, -3.7);
    list.put("half", 0.5);
    list.put("neg", -42);
    list.put(7, "seven");
    RecordStream out(27);
    out.writeKeyValueList(list);
    EXPECT_EQ(bytesOf(out), Bytes()
                                .header(27)
                                .i32(4)
                                .u8(2)
                                .text("pair")
                                .text("2,-3")
                                .u8(1)
                                .text("half")
                                .text("0.5000000000")
                                .u8(1)
                                .text("neg")
                                .text("-42")
                                .u8(0)
                                .text("7")
                                .text("seven")
                                .data);

    // Reading appends after the present entries; a cut inside the last entry keeps the three
    // read before it and adds nothing of the last.
    KeyValueList read;
    read.setName(UString("kept"));
    read.add("first", "x");
    const std::string whole = bytesOf(out);
    const std::string cut = whole.substr(0, whole.size() - 20);
    EXPECT_EQ(appErrorOf([&] { readerOf(cut, 27)->readKeyValueList(read); }).code, 114);
    ASSERT_EQ(read.count(), 4);
    EXPECT_EQ(utf8(read.valueAt(3)), "-42");
    EXPECT_EQ(utf8(read.name()), "kept");

    KeyValueList none;
    readerOf(Bytes().header(27).i32(0).data, 27)->readKeyValueList(none);
    UString text("x");
    EXPECT_EQ(utf8(none.toText(text)), "");
    // A count the rest of the stream cannot hold is refused before anything is reserved.
    EXPECT_EQ(
        appErrorOf([&] { readerOf(Bytes().header(27).i32(1000000).data, 27)->readKeyValueList(none); }).code,
        114);
}

} // namespace
} // namespace pelrano
