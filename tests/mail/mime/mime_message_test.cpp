#include "mail/mime/mime_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "core/text/ustring.h"

namespace pelrano {
namespace {

std::string bytesOf(DataBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.data()),
                       static_cast<std::size_t>(buffer.length()));
}

std::string decodedBody(CMIMEMessage& message)
{
    DataBuffer out;
    message.getDecodedBody(out);
    return bytesOf(out);
}

std::unique_ptr<CMIMEMessage> parsed(const std::string& text)
{
    return std::make_unique<CMIMEMessage>(text.data(), static_cast<std::int64_t>(text.size()));
}

std::string written(CMIMEMessage& message)
{
    DataBuffer out;
    message.write(out);
    return bytesOf(out);
}

// The tree as text: each part's Content-Type and decoded body, indented by depth.
void describeTree(std::string& out, CMIMEMessage& message, int depth)
{
    UString type = message.getHeader().getContentType();
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + utf8Of(type) + " [" +
           decodedBody(message) + "]\n";
    for (const auto& part : message.getParts())
        describeTree(out, *part, depth + 1);
}

std::string tree(CMIMEMessage& message)
{
    std::string out;
    describeTree(out, message, 0);
    return out;
}

const std::string kNested = "From: a@b\r\n"
                            "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
                            "\r\n"
                            "preamble\r\n"
                            "--outer\r\n"
                            "Content-Type: multipart/alternative; boundary=outer-inner\r\n"
                            "\r\n"
                            "--outer-inner\r\n"
                            "Content-Type: text/plain; charset=utf-8\r\n"
                            "Content-Transfer-Encoding: quoted-printable\r\n"
                            "\r\n"
                            "Gr=C3=BC=C3=9Fe=\r\n"
                            " aus Bern\r\n"
                            "--outer-inner\r\n"
                            "Content-Type: text/html\r\n"
                            "\r\n"
                            "<p>hi</p>\r\n"
                            "--outer-inner--\r\n"
                            "--outer\r\n"
                            "Content-Type: application/pdf; name=\"a.pdf\"\r\n"
                            "Content-Transfer-Encoding: Base64\r\n"
                            "\r\n"
                            "JVBERi0x\r\n"
                            "LjQ=\r\n"
                            "--outer--\r\n"
                            "epilogue\r\n";

TEST(MimeMessage, NestedMultipartsParseIntoATree)
{
    auto message = parsed(kNested);
    EXPECT_EQ(tree(*message), "multipart/mixed; boundary=\"outer\" []\n"
                              "  multipart/alternative; boundary=outer-inner []\n"
                              "    text/plain; charset=utf-8 [Grüße aus Bern]\n"
                              "    text/html [<p>hi</p>]\n"
                              "  application/pdf; name=\"a.pdf\" [%PDF-1.4]\n");
    EXPECT_EQ(message->countAttachments(false), 1);
    EXPECT_TRUE(message->hasAttachment(false));
    ASSERT_NE(message->findPart("text/html", false), nullptr);
    EXPECT_EQ(bytesOf(message->findPart("text/html", false)->getBody()), "<p>hi</p>");
    EXPECT_EQ(message->findPart("image/png", false), nullptr);
    EXPECT_EQ(message->findPartById(UString()), message.get());
    EXPECT_EQ(message->findPartById(UString("1.2")), nullptr);
}

TEST(MimeMessage, WrittenTreeParsesToTheSameTree)
{
    auto message = parsed(kNested);
    const std::string first = written(*message);
    auto again = parsed(first);
    EXPECT_EQ(tree(*again), tree(*message));
    EXPECT_EQ(written(*again), first);
}

TEST(MimeMessage, DelimiterLinesFollowTheRules)
{
    struct Case {
        std::string body;
        std::string tree;
    };
    const std::string head = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    const Case cases[] = {
        // Only blanks may follow a delimiter; a longer boundary is no delimiter.
        {"--b\r\n\r\none\r\n--bc\r\n--b  \r\n\r\ntwo\r\n--b--\r\n", "[one\r\n--bc]\n[two]\n"},
        // Two delimiter lines in a row give no empty part; text after the close goes nowhere.
        {"--b\r\n--b\r\n\r\nx\r\n--b--\r\nafter\r\n--b\r\n\r\ny\r\n", "[x]\n"},
        // No close delimiter: the part in progress runs to the end.
        {"--b\r\n\r\nx\r\n--b\r\n\r\ntail", "[x]\n[tail]\n"},
        // LF-only and CR-only line ends.
        {"--b\n\nx\n--b\n\ny\n--b--\n", "[x]\n[y]\n"},
        {"--b\r\rx\r--b--\r", "[x]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto message = parsed(head + c.body);
        std::string parts;
        for (const auto& part : message->getParts())
            parts += "[" + decodedBody(*part) + "]\n";
        EXPECT_EQ(parts, c.tree);
        EXPECT_EQ(message->getBody().length(), 0);
    }
    auto never = parsed(head + "no delimiter here\r\n");
    EXPECT_TRUE(never->getParts().empty());
    EXPECT_EQ(bytesOf(never->getBody()), "no delimiter here\r\n");
}

TEST(MimeMessage, HeaderOnlyAndHeaderlessTexts)
{
    auto headerOnly = parsed("Subject: x\r\nFrom: y");
    EXPECT_EQ(headerOnly->getHeader().fieldCount(), 2);
    EXPECT_EQ(headerOnly->getBody().length(), 0);
    auto bodyOnly = parsed("\r\nbody");
    EXPECT_EQ(bodyOnly->getHeader().fieldCount(), 0);
    EXPECT_EQ(bytesOf(bodyOnly->getBody()), "body");
    const std::string withNul("Subject: x\r\n\r\nab\0cd", 19);
    EXPECT_EQ(parsed(withNul)->getBody().length(), 5);
}

TEST(MimeMessage, ByteOrderMarksAreRead)
{
    auto utf8 = parsed("\xef\xbb\xbfSubject: x\r\n\r\nbody");
    EXPECT_EQ(bytesOf(utf8->getBody()), "body");
    std::string utf16 = "\xff\xfe";
    for (char c : std::string("Subject: x\r\n\r\nbody")) {
        utf16 += c;
        utf16 += '\0';
    }
    auto wide = parsed(utf16);
    EXPECT_EQ(wide->getHeader().fieldCount(), 1);
    EXPECT_EQ(bytesOf(wide->getBody()), "body");
}

TEST(MimeMessage, TransferEncodingsDecode)
{
    struct Case {
        const char* coding;
        std::string body;
        std::string decoded;
    };
    const Case cases[] = {
        {"base64", "aGVs\r\nbG8=\r\n", "hello"},
        {"BASE64", "aGVsbG8=", "hello"},
        {"quoted-printable", "a=3Db=\r\nc_d", "a=bc_d"},
        {"7bit", "as is=41", "as is=41"},
        {"x-uuencode", "junk\r\nbegin 644 a.txt\r\n%:&5L;&\\`\r\n`\r\nend\r\n", "hello"},
        {"", "plain", "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coding);
        auto message = parsed(std::string("Content-Transfer-Encoding: ") + c.coding + "\r\n\r\n" + c.body);
        EXPECT_EQ(decodedBody(*message), c.decoded);
    }
}

TEST(MimeMessage, EncodingBlocksBecomeParts)
{
    auto message = parsed("Encoding: 3 text, 4 uuencode\r\n\r\n"
                          "one\r\ntwo\r\nthree\r\n\r\nbegin 644 a.txt\r\n%:&5L;&\\`\r\n`\r\nend\r\n");
    EXPECT_EQ(message->getHeader().findField("Encoding"), nullptr);
    EXPECT_TRUE(message->getHeader().isMultipartMixed());
    ASSERT_EQ(message->getParts().size(), 2u);
    EXPECT_EQ(decodedBody(*message->getParts()[0]), "one\r\ntwo\r\nthree\r\n");
    UString name;
    EXPECT_TRUE(message->getParts()[1]->getAttachmentName(name, false));
    EXPECT_EQ(utf8Of(name), "a.txt");
    EXPECT_EQ(decodedBody(*message->getParts()[1]), "hello");
}

TEST(MimeMessage, SetTextConvertsTheFirstKindOfLineEnd)
{
    const std::pair<std::string, std::string> cases[] = {{"a\nb", "a\r\nb"},
                                                         {"\nab", "\nab"},
                                                         {"a\nb\r\nc", "a\r\nb\r\r\nc"},
                                                         {"a\rb", "a\r\nb"},
                                                         {"ab", "ab"}};
    for (const auto& [text, body] : cases) {
        CMIMEMessage message;
        message.setText(text.c_str());
        EXPECT_EQ(bytesOf(message.getBody()), body);
    }
}

TEST(MimeMessage, BuiltMessageReadsBack)
{
    CMIMEMessage message;
    message.getHeader().setField("Subject", UString("Grüße"));
    auto text = std::make_unique<CMIMEMessage>();
    text->getHeader().setField("Content-Type", UString("text/plain; charset=utf-8"));
    text->getHeader().setField("Content-Transfer-Encoding", UString("quoted-printable"));
    text->setTextContent(UString("a\rb\nc\r\nd é"), false);
    EXPECT_EQ(bytesOf(text->getBody()), "a\r\nb\r\nc\r\nd =c3=a9");
    auto file = std::make_unique<CMIMEMessage>();
    DataBuffer data;
    data.appendBytes("%PDF-1.4", 8);
    file->setAttachment(data, UString("Été.pdf"), false);
    message.addPart(std::move(text));
    message.addPart(std::move(file));
    auto back = parsed(written(message));
    ASSERT_EQ(back->getParts().size(), 2u);
    EXPECT_EQ(decodedBody(*back->getParts()[1]), "%PDF-1.4");
    UString name;
    EXPECT_TRUE(back->getParts()[1]->getAttachmentName(name, false));
    EXPECT_EQ(utf8Of(name), "Été.pdf");
    EXPECT_EQ(back->getParts()[1]->getSize(), 8);
    UString subject;
    EXPECT_EQ(utf8Of(back->getHeader().getDecodedField(subject, "Subject", true)), "Grüße");
}

TEST(MimeMessage, DeepNestingStopsAtTheLimitAndKeepsTheText)
{
    std::string text;
    const int levels = 100000;
    for (int i = 0; i < levels; ++i)
        text += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" +
                std::to_string(i) + "\r\n";
    text += "\r\nleaf\r\n";
    auto message = parsed(text);
    CMIMEMessage* at = message.get();
    int depth = 0;
    while (!at->getParts().empty()) {
        at = at->getParts()[0].get();
        ++depth;
    }
    EXPECT_EQ(depth, CMIMEMessage::kMaxDepth);
    EXPECT_TRUE(at->isDepthCut());
    EXPECT_NE(bytesOf(at->getBody()).find("leaf"), std::string::npos);
}

} // namespace
} // namespace pelrano
