#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/streams/data_stream.h"
#include "core/text/app_exception.h"
#include "core/text/ustring.h"
#include "net/http/c_mime_header.h"

namespace pelrano {
namespace {

std::string utf8Text(const UString& text)
{
    return utf8Of(text);
}

CMIMEHeader mailHead(const std::string& text)
{
    CMIMEHeader header;
    header.parseMail(text.data(), static_cast<std::int64_t>(text.size()));
    return header;
}

CMIMEField fieldWithValue(const std::string& value)
{
    return CMIMEField::fromLine(("X: " + value).data(), static_cast<std::int64_t>(value.size() + 3));
}

struct MailLineCase {
    std::string line;
    std::string name;
    std::string value;
};

TEST(MailHeadField, LinesSplitAtTheFirstColon)
{
    const MailLineCase cases[] = {
        {"Subject: Hi there", "Subject", "Hi there"},
        {"X-A:b", "X-A", "b"},
        {"X-A:  b", "X-A", " b"},
        {"a line without a colon", "", "a line without a colon"},
        {": v", "", "v"},
        {"Subject: Gr\xc3\xbc\xc3\x9f"
         "e",
         "Subject", "Grüße"},
    };
    for (const MailLineCase& c : cases) {
        SCOPED_TRACE(c.line);
        const CMIMEField field =
            CMIMEField::fromLine(c.line.data(), static_cast<std::int64_t>(c.line.size()));
        EXPECT_EQ(utf8Text(field.getName()), c.name);
        EXPECT_EQ(utf8Text(field.getValue()), c.value);
    }
}

struct DecodeCase {
    std::string value;
    std::string decoded;
    bool flag;
};

TEST(MailHeadField, ValuesUnfoldAndDecode)
{
    const DecodeCase cases[] = {
        {"Hello\r\n World", "Hello World", false},
        {"=?UTF-8?B?SGVs?=\r\n =?UTF-8?B?bG8=?=", "Hello", true},
        {"=?ISO-8859-1?Q?Caf=E9_au_lait?=", "Café au lait", true},
        {"=?UTF-8?Q?a?= =?UTF-8?Q?b?=", "ab", true},
        {"=?utf-8?X?abc?=", "abc", true},
        {"=?utf-8?Q?abc", "=?utf-8?Q?abc", false},
        {"=?utf-8?Q?Gr=C3=BC=\r\n=C3=9Fe?=", "Grüße", true},
        {"pay\xe2\x80\x8bpal", "paypal", true},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.value);
        bool flag = !c.flag;
        UString out;
        EXPECT_EQ(utf8Text(fieldWithValue(c.value).decodeValue(out, &flag)), c.decoded);
        EXPECT_EQ(flag, c.flag);
    }
}

struct ParameterCase {
    std::string value;
    bool decoded;
    const char* name;
    std::string result;
};

TEST(MailHeadField, ParametersAreFound)
{
    const ParameterCase cases[] = {
        {"text/plain; charset=utf-8", false, "CHARSET", "utf-8"},
        {"text/plain;\r\n charset=utf-8", false, "charset", "utf-8"},
        {"text/plain; charset = utf-8", false, "charset", "utf-8"},
        {"text/plain; format=flowed", false, "charset", ""},
        {"multipart/mixed; boundary=abc; x=1", false, "boundary", "abc"},
        {"multipart/mixed; boundary=\"a b;c\"", false, "boundary", "a b;c"},
        {"attachment; filename=a.pdf", true, "name", ""},
        {"application/pdf; name=\"=?utf-8?B?w6kucGRm?=\"", true, "name", "é.pdf"},
        {"attachment; filename*=utf-8''%C3%A9t%C3%A9.txt", true, "filename", "été.txt"},
        {"attachment; filename*=iso-8859-1'fr'%E9t%E9.txt", true, "filename", "été.txt"},
        {"attachment; filename*=", true, "filename", ""},
        {"attachment; filename=", true, "filename", ""},
        {"attachment; filename* ", true, "filename", ""},
        {"attachment; filename", true, "filename", ""},
    };
    for (const ParameterCase& c : cases) {
        SCOPED_TRACE(c.value);
        UString out;
        EXPECT_EQ(utf8Text(fieldWithValue(c.value).getParameter(out, c.name, c.decoded, 0)), c.result);
    }
}

TEST(MailHeadField, ContinuedParametersJoin)
{
    UString out;
    const CMIMEField plain =
        fieldWithValue("attachment;\r\n filename*0=\"long \";\r\n filename*1=\"name.txt\"");
    EXPECT_EQ(utf8Text(plain.getContinuedParameter(out, "filename")), "long name.txt");
    const CMIMEField extended =
        fieldWithValue("attachment; filename*0*=utf-8''%C3%A9t; filename*1*=%C3%A9.txt");
    EXPECT_EQ(utf8Text(extended.getContinuedParameter(out, "filename")), "été.txt");
}

TEST(MailHead, FieldsFoldAndEndAtTheEmptyLine)
{
    const std::string text = "Subject: one\r\n two\r\nFrom: a@b\r\n\r\nBody: not a field\r\n";
    CMIMEHeader header;
    EXPECT_EQ(header.parseMail(text.data(), static_cast<std::int64_t>(text.size())),
              static_cast<std::int64_t>(text.find("Body")));
    ASSERT_EQ(header.fieldCount(), 2);
    EXPECT_EQ(utf8Text(header.getField(0)->getValue()), "one\r\n two");
    UString out;
    EXPECT_EQ(utf8Text(header.getDecodedField(out, "subject", true)), "one two");
    EXPECT_EQ(utf8Text(header.getDecodedField(out, "FROM", false)), "a@b");
    EXPECT_TRUE(header.getDecodedField(out, "To", true).isEmpty());
}

TEST(MailHead, LineEndsOfAnyKindReadAlike)
{
    const std::vector<std::string> texts = {
        "A: 1\r\n\tx\r\nB: 2\r\n\r\n",
        "A: 1\n\tx\nB: 2\n\n",
        "A: 1\r\tx\rB: 2\r\r",
        "A: 1\r\n\tx\nB: 2\r\r",
        "\xef\xbb\xbf"
        "A: 1\n\tx\nB: 2",
        "A: 1\n\tx\nB: 2\0C: 3",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const CMIMEHeader header = mailHead(text);
        ASSERT_EQ(header.fieldCount(), 2);
        EXPECT_EQ(utf8Text(header.getField(0)->getName()), "A");
        EXPECT_EQ(utf8Text(header.getField(0)->getValue()), "1\r\n\tx");
        EXPECT_EQ(utf8Text(header.getField(1)->getValue()), "2");
    }
}

TEST(MailHead, SoftBrokenQWordStaysOneField)
{
    const CMIMEHeader upper = mailHead("Subject: =?utf-8?Q?Gr=C3=BC=\r\n=C3=9Fe?=\r\nTo: x\r\n\r\n");
    ASSERT_EQ(upper.fieldCount(), 2);
    UString out;
    EXPECT_EQ(utf8Text(upper.getDecodedField(out, "Subject", true)), "Grüße");
    EXPECT_EQ(mailHead("Subject: =?utf-8?q?Gr=C3=BC=\r\n=C3=9Fe?=\r\n\r\n").fieldCount(), 2);
}

TEST(MailHead, ContentFieldsAndBoundary)
{
    CMIMEHeader header = mailHead("Content-Type:  multipart/mixed; boundary=\"one\"\r\n"
                                  "Content-Type: text/plain; charset=\"UTF-8\" ; format=flowed\r\n\r\n");
    EXPECT_EQ(utf8Text(header.getBoundary()), "one");
    EXPECT_EQ(utf8Text(header.getContentType()), "multipart/mixed; boundary=\"one\"");
    EXPECT_TRUE(header.isMultipart());
    EXPECT_TRUE(header.isMultipartMixed());
    EXPECT_FALSE(header.isMultipartAlternative());
    header.parseMail("Content-Type: text/plain\r\n", 25);
    EXPECT_EQ(utf8Text(header.getBoundary()), "one");
    UString charset;
    EXPECT_TRUE(header.getCharset(charset).isEmpty());
    EXPECT_FALSE(mailHead("Content-Type: multipart/x-zip\r\n").isMultipart());
    EXPECT_FALSE(mailHead("From: a\r\n").contentTypeContains("text"));
    EXPECT_EQ(utf8Text(mailHead("Content-Type: text/plain; charset=\"UTF-8\"\r\n").getCharset(charset)),
              "UTF-8");
}

TEST(MailHead, RawBytesAreReadInTheDeclaredCharset)
{
    const CMIMEHeader header = mailHead(
        "Content-Type: text/plain; charset=windows-1251\r\nSubject: \xcf\xf0\xe8\xe2\xe5\xf2\r\n\r\n");
    UString out;
    EXPECT_EQ(utf8Text(header.getDecodedField(out, "Subject", true)), "Привет");
    const CMIMEHeader utf8Head = mailHead("Content-Type: text/plain; charset=windows-1251\r\nSubject: "
                                          "\xd0\x9f\r\n\r\n");
    EXPECT_EQ(utf8Text(utf8Head.getDecodedField(out, "Subject", true)), "П");
}

TEST(MailHead, WritesEncodedLines)
{
    CMIMEHeader header;
    header.addField("Subject", UString("Grüße"));
    header.addField("To", UString("Jörg <jorg@example.org>"));
    DataBuffer out;
    header.writeMailFields(out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(out.length())),
              "Subject: =?utf-8?B?R3LDvMOfZQ==?=\r\nTo: =?utf-8?B?SsO2cmc=?= <jorg@example.org>");
}

TEST(MailHead, LimitsRaiseNamedErrors)
{
    std::string many;
    for (int i = 0; i <= CMIMEHeader::kMaxMailFields; ++i)
        many += "X: 1\r\n";
    EXPECT_THROW(mailHead(many), AppException);
    many.erase(0, 6);
    EXPECT_EQ(mailHead(many).fieldCount(), CMIMEHeader::kMaxMailFields);
    const std::string longLine = "Subject: " + std::string(CMIMEHeader::kMaxMailFieldBytes, 'a') + "\r\n";
    try {
        mailHead(longLine);
        FAIL() << "no error";
    } catch (const AppException& e) {
        UString text;
        appExceptionText(text, e, UString());
        EXPECT_NE(utf8Text(text).find("1 MiB"), std::string::npos);
    }
}

std::string streamBytes(const StreamableObject& object)
{
    DataStream out(1, false);
    out.writeObject(object);
    return std::string(reinterpret_cast<const char*>(out.buffer().data()),
                       static_cast<std::size_t>(out.buffer().length()));
}

std::unique_ptr<DataStream> streamOf(const std::string& bytes)
{
    auto in = std::make_unique<DataStream>(1, false);
    in->buffer().appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    in->prepareRead();
    return in;
}

TEST(MailHead, StreamFormRoundTrips)
{
    const CMIMEHeader head = mailHead("Content-Type: multipart/mixed; boundary=\"b 1\"\r\n"
                                      "Received: one\r\n folded\r\nreceived: two\r\n"
                                      "Subject: caf\xC3\xA9\r\n\r\n");
    const std::string bytes = streamBytes(head);
    CMIMEHeader back = mailHead("Old: field\r\n\r\n");
    streamOf(bytes)->readObject(back);
    ASSERT_EQ(back.fieldCount(), head.fieldCount());
    for (std::int32_t i = 0; i < head.fieldCount(); ++i) {
        EXPECT_EQ(utf8Text(back.getField(i)->getName()), utf8Text(head.getField(i)->getName()));
        EXPECT_EQ(utf8Text(back.getField(i)->getValue()), utf8Text(head.getField(i)->getValue()));
    }
    EXPECT_EQ(utf8Text(back.getBoundary()), "b 1");
    EXPECT_EQ(back.classCode(), 106);
    EXPECT_EQ(head.getField(0)->classCode(), 107);
    // The byte after the fields says they are written with a space after the colon.
    EXPECT_EQ(bytes.back(), 1);

    CMIMEField field(UString("X-Name"), UString("v\xC3\xA9"));
    CMIMEField fieldBack{UString(), UString()};
    streamOf(streamBytes(field))->readObject(fieldBack);
    EXPECT_EQ(utf8Text(fieldBack.getName()), "X-Name");
    EXPECT_EQ(utf8Text(fieldBack.getValue()), "v\xC3\xA9");
}

TEST(MailHead, DamagedStreamFormsRaise)
{
    const std::string bytes = streamBytes(mailHead("A: 1\r\nB: 2\r\n\r\n"));
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        CMIMEHeader back;
        EXPECT_THROW(streamOf(bytes.substr(0, cut))->readObject(back), AppException);
    }

    // A stream whose field list names another class than a field.
    std::string otherClass = bytes;
    const std::size_t code = otherClass.find(std::string("\0\x6B", 2));
    ASSERT_NE(code, std::string::npos);
    otherClass[code + 1] = 0x6A;
    CMIMEHeader back;
    try {
        streamOf(otherClass)->readObject(back);
        FAIL() << "no error";
    } catch (const AppException& e) {
        EXPECT_EQ(utf8Text(e.codeText), "115");
    }

    // A field count above the mail head limit, with enough bytes behind it.
    DataStream many(1, false);
    many.writeString(UString());
    many.writeInt32(CMIMEHeader::kMaxMailFields + 1);
    for (int i = 0; i <= CMIMEHeader::kMaxMailFields; ++i) {
        many.writeUInt16(CMIMEField::kClassCode);
        CMIMEField(UString("X"), UString("1")).write(many);
    }
    many.writeInt8(1);
    EXPECT_THROW(streamOf(std::string(reinterpret_cast<const char*>(many.buffer().data()),
                                      static_cast<std::size_t>(many.buffer().length())))
                     ->readObject(back),
                 AppException);
}

std::string fieldValue(const CMIMEHeader& header, const char* name)
{
    const CMIMEField* field = header.findField(name);
    return field == nullptr ? "<none>" : utf8Text(field->getValue());
}

TEST(MailHeadContent, AttachmentFields)
{
    struct Case {
        std::string fileName;
        const char* encoding;
        const char* type;
        bool inlineDisposition;
        std::int64_t size;
        std::string contentType;
        std::string disposition;
        std::string transferEncoding;
    };
    const Case cases[] = {
        {"report.pdf", "base64", nullptr, false, 12345, "application/pdf; name=\"report.pdf\"",
         "attachment; filename=\"report.pdf\"; size=12345", "base64"},
        {"", nullptr, "", false, 0, "application/octet-stream", "attachment", "<none>"},
        {"", "", nullptr, true, 7, "application/octet-stream", "inline; size=7", "<none>"},
        {"a.bin", "x-uuencode", "application/x-custom", false, 0, "application/x-custom; name=\"a.bin\"",
         "attachment; filename=\"a.bin\"", "x-uuencode"},
        {"r\xC3\xA9sum\xC3\xA9.txt", nullptr, nullptr, false, 0,
         "text/plain; name*=utf-8''r%C3%A9sum%C3%A9.txt", "attachment; filename*=utf-8''r%C3%A9sum%C3%A9.txt",
         "<none>"},
        {"say \"hi\".txt", nullptr, nullptr, false, 0, "text/plain; name*=utf-8''say%20%22hi%22.txt",
         "attachment; filename*=utf-8''say%20%22hi%22.txt", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        CMIMEHeader header;
        header.setAttachmentFields(UString(c.fileName.c_str()), c.encoding, c.type, c.inlineDisposition,
                                   c.size);
        EXPECT_EQ(fieldValue(header, "Content-Type"), c.contentType);
        EXPECT_EQ(fieldValue(header, "Content-Disposition"), c.disposition);
        EXPECT_EQ(fieldValue(header, "Content-Transfer-Encoding"), c.transferEncoding);
        EXPECT_EQ(utf8Text(header.getField(0)->getName()), "Content-Type");
        EXPECT_EQ(utf8Text(header.getField(1)->getName()), "Content-Disposition");
    }

    // Fields already there are replaced in place.
    CMIMEHeader header = mailHead("X-A: 1\r\ncontent-type: text/plain\r\nX-B: 2\r\n\r\n");
    header.setAttachmentFields(UString("p.png"), "base64", nullptr, false, 0);
    ASSERT_EQ(header.fieldCount(), 5);
    EXPECT_EQ(utf8Text(header.getField(1)->getValue()), "image/png; name=\"p.png\"");
    EXPECT_EQ(utf8Text(header.getTransferEncoding()), "base64");
    // The name reads back as given.
    UString name;
    EXPECT_TRUE(header.getGivenFileName(name));
    EXPECT_EQ(utf8Text(name), "p.png");
}

TEST(MailHeadContent, MultipartTypeKeepsItsBoundary)
{
    CMIMEHeader header;
    header.setMultipartType("multipart/related", nullptr);
    const std::string boundary = utf8Text(header.getBoundary());
    ASSERT_FALSE(boundary.empty());
    EXPECT_EQ(fieldValue(header, "Content-Type"), "multipart/related; boundary=\"" + boundary + "\"");
    header.setMultipartType("multipart/related", "text/html");
    EXPECT_EQ(fieldValue(header, "Content-Type"),
              "multipart/related; boundary=\"" + boundary + "\"; type=\"text/html\"");
    header.setMultipartType("multipart/mixed", "");
    EXPECT_EQ(fieldValue(header, "Content-Type"), "multipart/mixed; boundary=\"" + boundary + "\"");
    EXPECT_EQ(header.fieldCount(), 1);
    EXPECT_TRUE(header.hasMultipartBoundary());

    CMIMEHeader parsed = mailHead("Content-Type: multipart/mixed; boundary=given\r\n\r\n");
    parsed.setMultipartType("multipart/alternative", nullptr);
    EXPECT_EQ(fieldValue(parsed, "Content-Type"), "multipart/alternative; boundary=\"given\"");

    CMIMEHeader other;
    EXPECT_NE(utf8Text(other.makeBoundary()), boundary);
    EXPECT_FALSE(other.hasMultipartBoundary());

    other.setTransferEncoding(UString("7bit"));
    other.setTransferEncoding(UString(" quoted-printable "));
    EXPECT_EQ(other.fieldCount(), 1);
    EXPECT_EQ(utf8Text(other.getTransferEncoding()), "quoted-printable");
    EXPECT_TRUE(CMIMEHeader().getTransferEncoding().isEmpty());
}

} // namespace
} // namespace pelrano
