/*
 * Short mail texts are parsed into a CMIMEMessage, an EmailPart is built from each, and its flags,
 * name, text and data are checked. The part gets its kAttachment flag from the message together
 * with the inAlternative argument, while kInBody is off until a caller sets it. The last test
 * writes a part to one DataStream, copies the bytes to a second one and reads them into an empty
 * part.
 */
#include "mail/mime/email_part.h"

#include <gtest/gtest.h>

#include <string>

#include "core/streams/data_stream.h"
#include "mail/mime/mime_message.h"
#include "support/scoped_language.h"

namespace pelrano {
namespace {

struct EmailPartCase {
    // Ends in CRLF, because the test adds only the blank line that closes the head and then the
    // body.
    std::string head;
    bool inAlternative;
    bool attachment;
    std::string name;
};

TEST(EmailPart, FlagsAndNames)
{
    // A part without a name of its own is named in the program's language.
    const test::ScopedLanguage english;
    // The last two rows differ only in inAlternative, which alone turns text/enriched into an
    // attachment. Disposition does not decide by itself either: inline video/mp4 is an attachment,
    // inline image/bmp is not.
    const EmailPartCase cases[] = {
        {"Content-Type: text/plain\r\n", false, false, "Content"},
        {"Content-Type: image/jpeg\r\n", false, true, "image.jpg"},
        {"Content-Type: text/html\r\nContent-Disposition: inline; filename=page.html\r\n", false, false,
         "page.html"},
        {"Content-Type: video/mp4\r\nContent-Disposition: inline; filename=clip.mp4\r\n", false, true,
         "clip.mp4"},
        {"Content-Type: image/bmp\r\nContent-Disposition: inline; filename=photo.BMP\r\n", false, false,
         "photo.BMP"},
        {"Content-Type: text/enriched\r\n", true, true, "attachment.txt"},
        {"Content-Type: text/enriched\r\n", false, false, "Content"},
    };
    for (const EmailPartCase& c : cases) {
        SCOPED_TRACE(c.head);
        const std::string text = c.head + "\r\nbody";
        const CMIMEMessage message(text.data(), static_cast<std::int64_t>(text.size()));
        EmailPart part(message, c.inAlternative);
        EXPECT_EQ(part.testFlag(EmailPart::kAttachment), c.attachment);
        EXPECT_EQ(utf8Of(part.getName()), c.name);
        // The body is the four bytes of "body" without a transfer encoding, so the length is the
        // same for each case.
        EXPECT_EQ(part.getData().length(), 4);
    }
}

TEST(EmailPart, TextAndFlags)
{
    // The 16 base64 characters hold 12 bytes, with é as C3 A9. getText has to undo the base64 and
    // then the charset to reach 11 characters.
    const std::string text =
        "Content-Type: Text/HTML; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "PHA+Y2Fmw6k8L3A+";
    const CMIMEMessage message(text.data(), static_cast<std::int64_t>(text.size()));
    EmailPart part(message, false);
    UString body;
    EXPECT_TRUE(part.getText(body, 0));
    EXPECT_EQ(utf8Of(body), "<p>café</p>");
    EXPECT_TRUE(part.hasContentType("text/html"));
    EXPECT_FALSE(part.testFlag(EmailPart::kInBody));
    part.setFlag(EmailPart::kInBody, true);
    part.setFlag(EmailPart::kAttachment, false);
    EXPECT_TRUE(part.testFlag(EmailPart::kInBody));
    EXPECT_FALSE(part.testFlag(EmailPart::kAttachment));
}

TEST(EmailPart, StreamFormRoundTrips)
{
    const std::string text = "Content-Type: image/png\r\nContent-ID: <a@b>\r\n"
                             "Content-Disposition: attachment; filename=\"p\xC3\xA9.png\"\r\n"
                             "Content-Transfer-Encoding: base64\r\n\r\nAAEC/w==";
    const CMIMEMessage message(text.data(), static_cast<std::int64_t>(text.size()));
    EmailPart part(message, false);
    // Set by hand after parsing, so the value checked below can only come from the stream and not
    // from the header fields.
    part.setFlag(EmailPart::kInBody, true);
    DataStream out(1, false);
    out.writeObject(part);
    DataStream in(1, false);
    in.buffer().appendBytes(out.buffer().data(), out.buffer().length());
    in.prepareRead();
    EmailPart back;
    in.readObject(back);
    EXPECT_EQ(utf8Of(back.getName()), "p\xC3\xA9.png");
    // The length is passed because the data starts with a zero byte; as a C string it would
    // compare as empty.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.getData().data()),
                          static_cast<std::size_t>(back.getData().length())),
              std::string("\0\1\2\xFF", 4));
    EXPECT_TRUE(back.testFlag(EmailPart::kInBody));
    EXPECT_TRUE(back.testFlag(EmailPart::kAttachment));
    EXPECT_EQ(back.getHeader().fieldCount(), 4);
    EXPECT_TRUE(back.hasContentType("image/png"));
    EXPECT_EQ(back.classCode(), 104);
}

} // namespace
} // namespace pelrano
