/*
 * Exercises object lists, nested record versions, text, number and key/value lists, and whole
 * mixed streams by comparing written bytes with fixed hex and then reading them back. Two small
 * records supply the bodies, and a stream subclass turns each class code found in the bytes into
 * an empty object that then reads its own fields. Damaged input is built by hand, wrapped in a
 * reading stream, and judged by the error code it raises. A matched writer and reader of one large
 * sample drive two sweeps over cut streams, one plain and one enciphered. Reading is sequential,
 * so every reader has to follow the order of its writer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/errors/c_exception.h"
#include "core/lists/hash_table.h"
#include "core/lists/key_value_list.h"
#include "core/lists/long_list.h"
#include "core/streams/data_stream.h"
#include "core/support/app_error.h"
#include "core/support/data_test_support.h"
#include "core/text/c_string_list.h"
#include "core/text/string_list.h"
#include "core/text/ustring.h"

namespace pelrano {
namespace {

using test::bytesOf;
using test::hexOf;

// A record whose version 2 added a label.
class Point : public StreamableObject {
public:
    // Fits in one byte, so a Point can also stand in a format 1 list, where class codes are one
    // byte long.
    static constexpr std::uint16_t kCode = 7;
    // Used on both sides of an embedded Point: Shape writes this number in front of the point and
    // passes it as the highest version it accepts when reading.
    static constexpr std::int16_t kVersion = 2;
    // The default arguments let the stream's factory build an empty Point, which read() then
    // fills.
    Point(std::int32_t x = 0, std::int32_t y = 0, const char* label = "") : x(x), y(y), label(label) {}

    void write(DataStream& stream) const override
    {
        // The order has to match read(), since no field carries a tag. The label is written
        // whatever version the stream announces, so bytes for version 1 have to be cut by hand in
        // the tests.
        stream.writeInt32(x);
        stream.writeInt32(y);
        stream.writeString(label);
    }
    void read(DataStream& stream) override
    {
        stream.readInt32(&x);
        stream.readInt32(&y);
        // The version asked for is the innermost one in force: the number read by
        // readObjectVersion for an embedded point, or the stream's own object version for a point
        // directly in a list. Below 2 the label keeps its value and no bytes are consumed for it.
        if (stream.currentVersion() >= 2)
            stream.readString(&label);
    }
    std::uint16_t classCode() const override { return kCode; }

    std::int32_t x;
    std::int32_t y;
    UString label;
};

// A record that embeds a Point with its own version, and a list of texts.
class Shape : public StreamableObject {
public:
    // 300 is 0x012C and needs both bytes of a two-byte class code, so it shows up in the hex as
    // 012C.
    static constexpr std::uint16_t kCode = 300;

    void write(DataStream& stream) const override
    {
        // The embedded point gets no class code, because Shape knows its type; only its version
        // number goes in front of it.
        stream.writeObjectVersion(Point::kVersion);
        stream.writeObject(origin);
        stream.writeStringList(tags);
    }
    void read(DataStream& stream) override
    {
        // Makes the point's version the current one, so that Point::read decides about the label
        // by its own number and not by that of the enclosing stream.
        stream.readObjectVersion(Point::kVersion);
        stream.readObject(origin);
        // Has to come before the tags and before returning; otherwise whatever is read next would
        // still run under the point's version.
        stream.popObjectVersion();
        stream.readStringList(tags);
    }
    std::uint16_t classCode() const override { return kCode; }

    Point origin;
    StringList tags;
};

// Adds the one thing a plain DataStream lacks here, a factory for the class codes used by the
// tests. The default object version 3 is at least 2, so points directly in a list are read with
// their labels.
class ShapeStream : public DataStream {
public:
    explicit ShapeStream(std::int16_t objectVersion = 3, bool enciphered = false)
        : DataStream(objectVersion, enciphered)
    {
    }

    // Called while a list is read, with the class code just taken from the stream. The caller owns
    // the returned object and lets it read its own body.
    std::unique_ptr<StreamableObject> createObject(std::uint16_t code) override
    {
        if (code == Point::kCode)
            return std::make_unique<Point>();
        if (code == Shape::kCode)
            return std::make_unique<Shape>();
        if (code == DoubleObject::kClassCode)
            return std::make_unique<DoubleObject>();
        // A null result marks an unknown code; readObjectList turns it into error 115, as the test
        // with code 9 shows.
        return nullptr;
    }
};

// Builds a plain stream over complete bytes, header included. It is often used as a temporary,
// which lives until the end of the full expression and so outlasts the read called on it.
std::unique_ptr<ShapeStream> readerOf(const std::string& bytes, std::int16_t objectVersion = 3)
{
    auto stream = std::make_unique<ShapeStream>(objectVersion);
    stream->buffer().appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    // Comes after the bytes are in the buffer. Bad or short headers do not raise here but at the
    // first read, so the truncation sweep can call this outside its error check.
    stream->prepareRead();
    return stream;
}

// Records the kinds of change notices in order of arrival, so a test can tell one notice for a
// whole read from one for each item.
class CountingListener : public ListListener {
public:
    void listChanged(ListBase& /*list*/) override {}
    void listItemChanged(ListBase& /*list*/, void* /*item*/, std::int32_t kind) override
    {
        kinds.push_back(kind);
    }
    std::vector<std::int32_t> kinds;
};

// The explicit length keeps the zero bytes: built from the literal alone, the string would end at
// the first one and be empty. The bytes are object version 3 and format 4, each two bytes with the
// high byte first.
const std::string kHeader3 = std::string("\x00\x03\x00\x04", 4);

TEST(DataStreamObjectsTest, ObjectListWithClassCodesAndBack)
{
    List<StreamableObject> list(true);
    list.append(new Point(1, 2, "a"));
    auto* shape = new Shape;
    shape->origin = Point(-1, 5, "o");
    shape->tags.append(new UString("x"));
    list.append(shape);
    ShapeStream out;
    out.writeObjectList(list);
    // After the header come the count 2 and, for each object, a two-byte class code and its body.
    // The first point is 0007, x 1, y 2, then its label as byte count 1, code page 0 and 61. The
    // shape is 012C, the nested version 0002, its point with x -1 as FFFFFFFF, and one tag.
    EXPECT_EQ(hexOf(bytesOf(out.buffer())), "00030004"
                                            "00000002"
                                            "0007"
                                            "00000001"
                                            "00000002"
                                            "00000001"
                                            "00000000"
                                            "61"
                                            "012C"
                                            "0002"
                                            "FFFFFFFF"
                                            "00000005"
                                            "00000001"
                                            "00000000"
                                            "6F"
                                            "00000001"
                                            "00000001"
                                            "00000000"
                                            "78");

    List<StreamableObject> target(true);
    // Gives the target an entry that must be gone afterwards: the final count is 2, not 3.
    target.append(new Point(9, 9));
    CountingListener listener;
    target.addListener(&listener);
    auto in = readerOf(bytesOf(out.buffer()));
    in->readObjectList(target);
    // Dropping the old entry and adding two new ones reaches the listener as a single notice.
    EXPECT_EQ(listener.kinds, std::vector<std::int32_t>{kListChanged});
    ASSERT_EQ(target.count(), 2);
    auto* point = dynamic_cast<Point*>(target.get(0));
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->y, 2);
    EXPECT_EQ(point->label.text(), u"a");
    auto* readShape = dynamic_cast<Shape*>(target.get(1));
    ASSERT_NE(readShape, nullptr);
    EXPECT_EQ(readShape->origin.x, -1);
    EXPECT_EQ(readShape->origin.label.text(), u"o");
    ASSERT_EQ(readShape->tags.count(), 1);
    // Shape::read pushed version 2 for its point; 3 here shows that it was popped again.
    EXPECT_EQ(in->currentVersion(), 3);
    // Equal positions mean that the reader consumed exactly what the writer produced, with no
    // bytes left over.
    EXPECT_EQ(in->position(), out.buffer().length());
    // The listener is declared after the list and so destroyed before it; detaching it here keeps
    // the list from holding a dangling pointer.
    target.removeListener(&listener);
}

TEST(DataStreamObjectsTest, EmptyListAndListSizes)
{
    List<StreamableObject> empty(true);
    ShapeStream out;
    out.writeObjectList(empty);
    EXPECT_EQ(hexOf(bytesOf(out.buffer())), "0003000400000000");
    List<StreamableObject> target(true);
    target.append(new Point);
    CountingListener listener;
    target.addListener(&listener);
    // A count of zero still replaces the contents: the one old point goes, and one notice is sent.
    readerOf(bytesOf(out.buffer()))->readObjectList(target);
    EXPECT_TRUE(target.isEmpty());
    EXPECT_EQ(listener.kinds, std::vector<std::int32_t>{kListChanged});
    target.removeListener(&listener);

    // Bounds of the count field. A negative count or one above 10,000,000 gives 105 with the
    // number in the message, while an allowed count that the remaining bytes cannot hold gives
    // 114. 0x00989681 is 10,000,001, one above the limit. A null message is not compared.
    const struct {
        std::string count;
        std::int32_t code;
        const char* message;
    } cases[] = {
        {std::string("\xFF\xFF\xFF\xFF", 4), 105, "Invalid list size in DataStream::read:-1"},
        {std::string("\x00\x98\x96\x81", 4), 105, "Invalid list size in DataStream::read:10000001"},
        // 10,000,000 passes the size test; the stream cannot hold that many items.
        {std::string("\x00\x98\x96\x80", 4), 114, nullptr},
        {std::string("\x7F\xFF\xFF\xFF", 4), 105, "Invalid list size in DataStream::read:2147483647"},
    };
    for (const auto& c : cases) {
        List<StreamableObject> list(true);
        // The six zero bytes after the count leave something to read, yet far too little for ten
        // million objects.
        const AppError error =
            appErrorOf([&] { readerOf(kHeader3 + c.count + std::string(6, '\0'))->readObjectList(list); });
        EXPECT_EQ(error.code, c.code);
        if (c.message != nullptr) {
            EXPECT_EQ(error.message, c.message);
        }
    }
}

TEST(DataStreamObjectsTest, FormatOneHasOneByteClassCodes)
{
    // Object version 1: points without a label.
    const std::string bytes = std::string("\x00\x01\x00\x01", 4) + std::string("\x00\x00\x00\x01", 4) +
                              "\x07" + std::string("\x00\x00\x00\x04\x00\x00\x00\x05", 8);
    List<Point> points(true);
    auto in = readerOf(bytes);
    // The bytes are a count of 1, the single code byte 07, then x and y. Object version 1 is below
    // 2, so Point::read stops after y; trying to read a label would run off the end.
    in->readObjectList(points);
    ASSERT_EQ(points.count(), 1);
    EXPECT_EQ(points.get(0)->x, 4);
    EXPECT_EQ(points.get(0)->y, 5);
    EXPECT_EQ(in->position(), static_cast<std::int32_t>(bytes.size()));
}

TEST(DataStreamObjectsTest, UnknownClassesAndFailuresMidList)
{
    // Code 9 is built by no factory; a Shape cannot join a list of points.
    const std::string unknown = kHeader3 + std::string("\x00\x00\x00\x01\x00\x09", 6);
    List<StreamableObject> any(true);
    EXPECT_EQ(appErrorOf([&] { readerOf(unknown)->readObjectList(any); }).code, 115);
    const std::string shape = kHeader3 + std::string("\x00\x00\x00\x01\x01\x2C", 6) + std::string(30, '\0');
    List<Point> points(true);
    // The code 0x012C is known to the factory, so a Shape can be built; it is refused because it
    // is not a Point. The 30 zero bytes rule out a shortage of data as the cause.
    EXPECT_EQ(appErrorOf([&] { readerOf(shape)->readObjectList(points); }).code, 115);

    // The base class has its own createObject, which raises 115 itself and appends the class code
    // to the message.
    DataStream base(3, false);
    base.buffer().appendBytes(unknown.data(), static_cast<std::int64_t>(unknown.size()));
    const AppError baseError = appErrorOf([&] { base.readObjectList(any); });
    EXPECT_EQ(baseError.code, 115);
    EXPECT_EQ(baseError.message, englishText("ERR_UNEXPECTED") + ": 9");

    // Two points announced, the second cut short: the first stays, no notification.
    ShapeStream out;
    List<Point> two(true);
    two.append(new Point(1, 1, "first"));
    two.append(new Point(2, 2, "second"));
    out.writeObjectList(two);
    // Three bytes less leave the second label with a count of 6 but only "sec" behind it, so the
    // failure falls inside the last field of the second point.
    const std::string cut =
        bytesOf(out.buffer()).substr(0, static_cast<std::size_t>(out.buffer().length() - 3));
    List<Point> target(true);
    CountingListener listener;
    target.addListener(&listener);
    EXPECT_EQ(appErrorOf([&] { readerOf(cut)->readObjectList(target); }).code, 114);
    ASSERT_EQ(target.count(), 1);
    EXPECT_EQ(target.get(0)->label.text(), u"first");
    EXPECT_TRUE(listener.kinds.empty());
    // The failed read must not leave the list muted, or later changes would go unreported.
    EXPECT_FALSE(target.notificationsSuspended());
    target.removeListener(&listener);

    // A list built with false does not own its items, and objects created during reading would
    // have no owner. The bytes are intact, so 105 comes from the list alone.
    List<Point> borrowed(false);
    EXPECT_EQ(appErrorOf([&] { readerOf(bytesOf(out.buffer()))->readObjectList(borrowed); }).code, 105);
}

TEST(DataStreamObjectsTest, NestedVersions)
{
    // Two nested version numbers follow the header: 0x3D is 61 and 0x3E is 62.
    auto accepted = readerOf(kHeader3 + std::string("\x00\x3D\x00\x3E", 4));
    accepted->readObjectVersion(61);
    EXPECT_EQ(accepted->currentVersion(), 61);
    // 62 exceeds the accepted 61. The number is nevertheless pushed before the error is raised, as
    // the current version shows, so a caller that goes on after the failure still owes one pop.
    const AppError later = appErrorOf([&] { accepted->readObjectVersion(61); });
    EXPECT_EQ(later.code, 133);
    EXPECT_EQ(later.message, englishText("ERR_STREAM_VERSION_LATER"));
    EXPECT_EQ(accepted->currentVersion(), 62);
    accepted->popObjectVersion();
    EXPECT_EQ(accepted->currentVersion(), 61);
    accepted->popObjectVersion();
    EXPECT_EQ(accepted->currentVersion(), 3);
    // The stream's own object version is the floor of the stack and cannot be popped.
    const AppError extra = appErrorOf([&] { accepted->popObjectVersion(); });
    EXPECT_EQ(extra.code, 105);
    EXPECT_EQ(extra.message, englishText("ERR_UNEXPECTED"));
    // FFFF is read as the signed number -1, which is refused with the same code as a version that
    // is too high.
    EXPECT_EQ(appErrorOf([&] { readerOf(kHeader3 + std::string("\xFF\xFF", 2))->readObjectVersion(5); }).code,
              133);

    // A reader of an older enclosing record sees the embedded record's own version.
    Shape shape;
    shape.origin = Point(3, 4, "lost");
    ShapeStream out;
    out.writeObjectVersion(1);
    out.writeObject(shape.origin);
    std::string bytes = bytesOf(out.buffer());
    // The label takes 12 bytes: four for its byte count, four for its code page and four for
    // "lost".
    bytes.resize(bytes.size() - 12); // version 1 of a point has no label
    auto in = readerOf(bytes);
    Point point;
    // Reads 1 where up to 2 is allowed, so the point is read by the rules of version 1 although
    // the stream itself has version 3.
    in->readObjectVersion(Point::kVersion);
    in->readObject(point);
    in->popObjectVersion();
    EXPECT_EQ(point.y, 4);
    EXPECT_TRUE(point.label.isEmpty());
}

TEST(DataStreamObjectsTest, TextNumberAndKeyValueLists)
{
    StringList texts;
    texts.append(new UString("ab"));
    texts.append(new UString(""));
    LongList numbers;
    numbers.appendValue(-2);
    numbers.appendValue(7);
    KeyValueList pairs;
    pairs.put("k", "v");
    pairs.put("n", 5);
    ShapeStream out;
    out.writeStringList(texts);
    out.writeLongList(numbers);
    out.writeKeyValueList(pairs);
    // Each list starts with a four-byte count. A text is its byte count, its code page and its
    // bytes, so the empty text is eight zero bytes. A key/value entry is a type byte, the key and
    // the value as texts: the number 5 is stored as type 01 and the character 35.
    EXPECT_EQ(hexOf(bytesOf(out.buffer())), "00030004"
                                            "00000002"
                                            "00000002000000006162"
                                            "0000000000000000"
                                            "00000002"
                                            "FFFFFFFE"
                                            "00000007"
                                            "00000002"
                                            "00"
                                            "00000001000000006B"
                                            "000000010000000076"
                                            "01"
                                            "00000001000000006E"
                                            "000000010000000035");

    auto in = readerOf(bytesOf(out.buffer()));
    StringList readTexts;
    readTexts.append(new UString("old"));
    // Replaces the contents: "old" is gone and the count is 2, unlike the key/value list further
    // down.
    in->readStringList(readTexts);
    ASSERT_EQ(readTexts.count(), 2);
    EXPECT_EQ(readTexts.get(0)->text(), u"ab");
    LongList readNumbers;
    in->readLongList(readNumbers);
    ASSERT_EQ(readNumbers.count(), 2);
    EXPECT_EQ(readNumbers.valueAt(0), -2);
    KeyValueList readPairs;
    in->readKeyValueList(readPairs);
    ASSERT_EQ(readPairs.count(), 2);
    EXPECT_EQ(readPairs.get(1)->type, 1);
    EXPECT_EQ(readPairs.valueAt(1).text(), u"5");

    // Key/value lists are added to, never replaced: reading twice doubles the entries.
    auto again = readerOf(bytesOf(out.buffer()));
    StringList skipTexts;
    LongList skipNumbers;
    // The first two lists are read only to move the position up to the key/value list.
    again->readStringList(skipTexts);
    again->readLongList(skipNumbers);
    again->readKeyValueList(readPairs);
    EXPECT_EQ(readPairs.count(), 4);

    // Counts the rest of the stream cannot hold are refused before anything is reserved.
    StringList hostile;
    // For text lists this huge count gives 114, while readObjectList answers the same number with
    // 105.
    EXPECT_EQ(appErrorOf([&] {
                  readerOf(kHeader3 + std::string("\x7F\xFF\xFF\xFF", 4))->readStringList(hostile);
              }).code,
              114);
    LongList hostileNumbers;
    // Three numbers need 12 bytes, but only four follow the count.
    EXPECT_EQ(appErrorOf([&] {
                  readerOf(kHeader3 + std::string("\x00\x00\x00\x03\x00\x00\x00\x01", 8))
                      ->readLongList(hostileNumbers);
              }).code,
              114);
    auto negative = readerOf(kHeader3 + std::string("\xFF\xFF\xFF\xFF", 4));
    // Here a negative count is no error but means an empty list, so the two texts read earlier are
    // dropped.
    negative->readStringList(readTexts);
    EXPECT_TRUE(readTexts.isEmpty());
}

TEST(DataStreamObjectsTest, PackedStringLists)
{
    CStringList list;
    list.appendCString("ab");
    list.appendCString("c");
    ShapeStream out;
    out.writeCStringList(list);
    // The layout is the count 2, the size 5 of the text area, the texts with their closing zero
    // bytes, then one offset for each text. The offsets are stored low byte first, unlike the
    // other numbers: 03000000 is 3, where "c" starts after "ab" and its zero.
    EXPECT_EQ(hexOf(bytesOf(out.buffer())), "00030004"
                                            "00000002"
                                            "00000005"
                                            "6162006300"
                                            "00000000"
                                            "03000000");
    CStringList target;
    target.appendCString("old");
    auto in = readerOf(bytesOf(out.buffer()));
    in->readCStringList(target);
    ASSERT_EQ(target.count(), 2);
    EXPECT_STREQ(target.get(1), "c");
    EXPECT_EQ(target.offset("ab"), 0);
    EXPECT_EQ(in->position(), out.buffer().length());

    // The body follows the header. Each literal is split before the letter a, since a is a hex
    // digit and would otherwise join the escape in front of it. The explicit lengths keep the zero
    // bytes. In the last case, the offset 5 lies outside a text area of two bytes, so the data is
    // complete but inconsistent and gives 105, not 114.
    const struct {
        std::string body;
        std::int32_t code;
    } damaged[] = {
        {std::string("\x00\x00\x00\x01\x7F\xFF\xFF\xFF"
                     "a",
                     9),
         114}, // text area beyond the stream
        {std::string("\x40\x00\x00\x00\x00\x00\x00\x02"
                     "a",
                     9),
         114},                                                     // offsets beyond the stream
        {std::string("\xFF\xFF\xFF\xFF\x00\x00\x00\x00", 8), 114}, // negative count
        {std::string("\x00\x00\x00\x01\x00\x00\x00\x02"
                     "a\x00"
                     "\x05\x00\x00\x00",
                     14),
         105}, // offset outside
    };
    for (const auto& c : damaged) {
        CStringList damagedTarget;
        EXPECT_EQ(appErrorOf([&] { readerOf(kHeader3 + c.body)->readCStringList(damagedTarget); }).code,
                  c.code);
        // A failed read leaves no partial contents behind, not even when the text area itself was
        // complete.
        EXPECT_TRUE(damagedTarget.isEmpty());
    }
}

TEST(DataStreamObjectsTest, KeyValuesOrderByKeyIgnoringCase)
{
    KeyValue lower(UString("apple"), UString("1"));
    KeyValue upper(UString("APPLE"), UString("2"));
    KeyValue later(UString("banana"), UString("3"));
    // The values differ, yet the result is 0, because only the keys take part.
    EXPECT_EQ(compareKeyValuesByKey(&lower, &upper, nullptr), 0);
    EXPECT_EQ(compareKeyValuesByKey(&lower, &later, nullptr), -1);
    EXPECT_EQ(compareKeyValuesByKey(&later, &upper, nullptr), 1);
    KeyValueList list;
    list.put("b", "x");
    list.put("C", "y");
    list.put("a", "z");
    // Gives a, b, C. By plain character codes C (0x43) would come before a (0x61) and end up
    // first.
    list.sort(compareKeyValuesByKey, nullptr);
    EXPECT_EQ(list.keyAt(0).text(), u"a");
    EXPECT_EQ(list.keyAt(2).text(), u"C");
}

// Every value kind, records and lists, as one stream.
// The list's own stream operations and the stream's list operations are one form.
TEST(DataStreamObjectsTest, PackedStringListsThroughTheirOwnOperations)
{
    CStringList list;
    list.appendCString("one");
    list.appendCString("");
    list.appendCString("three");
    ShapeStream viaList;
    list.writeTo(viaList);
    ShapeStream viaStream;
    viaStream.writeCStringList(list);
    EXPECT_EQ(hexOf(bytesOf(viaList.buffer())), hexOf(bytesOf(viaStream.buffer())));

    CStringList back;
    back.appendCString("replaced");
    // The temporary stream lives until this statement ends, so the list has to hold its own data
    // by the time it is compared below.
    back.readFrom(*readerOf(bytesOf(viaList.buffer())));
    ASSERT_EQ(back.count(), list.count());
    // Offsets are 0, 4 and 5, since the empty text still takes one byte for its closing zero.
    // Hashes are not part of the packed bytes, so the reading list has to work them out again.
    for (std::int32_t i = 0; i < list.count(); ++i) {
        EXPECT_STREQ(back.get(i), list.get(i));
        EXPECT_EQ(back.offsetAt(i), list.offsetAt(i));
        EXPECT_EQ(back.hashAt(i), list.hashAt(i));
    }
}

TEST(DataStreamObjectsTest, RealNumberObjects)
{
    ShapeStream out;
    List<StreamableObject> objects(true);
    objects.append(new DoubleObject(0.1));
    objects.append(new DoubleObject(-1e300));
    out.writeObjectList(objects);
    // count, then class code 0x646B and the 8-byte big-endian real of each.
    EXPECT_EQ(hexOf(bytesOf(out.buffer())).substr(8, 28), "00000002646B3FB999999999999A");

    List<StreamableObject> back(true);
    readerOf(bytesOf(out.buffer()))->readObjectList(back);
    ASSERT_EQ(back.count(), 2);
    // Exact comparison is right here, because all eight bytes of the real are stored and nothing
    // is rounded.
    EXPECT_EQ(dynamic_cast<DoubleObject*>(back.get(0))->value, 0.1);
    EXPECT_EQ(dynamic_cast<DoubleObject*>(back.get(1))->value, -1e300);
}

// Writes one sample of many kinds of value in a fixed order that readEverything repeats. A new
// kind has to be added to both at the same place.
void writeEverything(DataStream& out)
{
    out.writeInt8(-3);
    out.writeUInt16(65000);
    out.writeInt64(-1234567890123LL);
    out.writeDouble(0.1);
    UString utf8(u"\u00C4rger");
    utf8.setCodePage(65001);
    out.writeString(utf8);
    out.writeProtectedString(UString("token"));
    List<StreamableObject> objects(true);
    auto* shape = new Shape;
    shape->tags.append(new UString("t"));
    objects.append(shape);
    objects.append(new Point(5, 6, "p"));
    objects.append(new DoubleObject(-2.5));
    out.writeObjectList(objects);
    LongList numbers;
    numbers.appendValue(11);
    out.writeLongList(numbers);
    KeyValueList pairs;
    pairs.put("key", "value");
    out.writeKeyValueList(pairs);
    CStringList packed;
    packed.appendCString("packed");
    packed.writeTo(out);
    DataBuffer block;
    block.appendBytes("raw", 3);
    // Stands last with its own byte count, so even a cut of a single byte leaves an incomplete
    // value.
    out.writeData(block);
}

// Needs a stream whose factory knows Shape, Point and DoubleObject, although the parameter is the
// base class: createObject is reached through virtual dispatch.
void readEverything(DataStream& in)
{
    std::int8_t i8 = 0;
    std::uint16_t u16 = 0;
    std::int64_t i64 = 0;
    double d = 0;
    UString text;
    in.readInt8(&i8);
    in.readUInt16(&u16);
    in.readInt64(&i64);
    in.readDouble(&d);
    in.readString(&text);
    in.readProtectedString(&text);
    List<StreamableObject> objects(true);
    in.readObjectList(objects);
    LongList numbers;
    in.readLongList(numbers);
    KeyValueList pairs;
    in.readKeyValueList(pairs);
    CStringList packed;
    packed.readFrom(in);
    DataBuffer block;
    in.readData(block);
    // Checking only the last value is enough to catch a lost position, since an earlier read of
    // the wrong length would look for this block at the wrong place.
    EXPECT_EQ(bytesOf(block), "raw");
}

// A valid stream cut at every byte: each cut raises a clean program error, never a crash or a
// large allocation (the sanitizers watch).
TEST(DataStreamObjectsTest, TruncationSweep)
{
    ShapeStream out;
    writeEverything(out);
    const std::string whole = bytesOf(out.buffer());
    // The uncut bytes go first: if they could not be read, the errors in the loop would prove
    // nothing.
    readEverything(*readerOf(whole));
    // Starts at zero, so an empty stream and the three incomplete headers are covered too.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        auto in = readerOf(whole.substr(0, length));
        const AppError error = appErrorOf([&] { readEverything(*in); });
        EXPECT_TRUE(error.raised);
        EXPECT_TRUE(error.code == 114 || error.code == 105) << error.code << " " << error.message;
    }
}

// The same for enciphered stream bytes: a cut body fails to decipher or, when the cut happens to
// leave valid padding, to read.
TEST(DataStreamObjectsTest, TruncationSweepOfEncipheredStreams)
{
    ShapeStream out(3, true);
    writeEverything(out);
    const std::string path = ::testing::TempDir() + "/sweep.dat";
    ASSERT_TRUE(out.saveToFile(UString(path.c_str())));
    // The file is loaded into a plain buffer to get the enciphered bytes as they lie on disk,
    // which the stream's own buffer does not show.
    DataBuffer file;
    ASSERT_TRUE(file.loadFromFile(UString(path.c_str())));
    std::remove(path.c_str());
    const std::string whole = bytesOf(file);
    // Unlike the plain sweep, this one includes the full length, which is the one case expected to
    // succeed.
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        SCOPED_TRACE(length);
        ShapeStream in(3, true);
        in.buffer().appendBytes(whole.data(), static_cast<std::int64_t>(length));
        bool failed = false;
        // Both steps belong inside the try, since either can raise. The wider CException is caught
        // because a failure to decipher need not be one of the program's own errors.
        try {
            in.prepareRead();
            readEverything(in);
        } catch (const CException&) {
            failed = true;
        }
        EXPECT_EQ(failed, length < whole.size());
    }
}

} // namespace
} // namespace pelrano
