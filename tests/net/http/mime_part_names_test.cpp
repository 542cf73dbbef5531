/*
 * Feeds raw header blocks to CMIMEHeader and checks what it reports about a mail part: whether it
 * counts as an attachment or an inline part, under which file name, and with what priority level.
 * The name and priority tests run over tables in which a row holds the header text and the
 * expected answer. partHead() does the parsing, so a row gets a header of its own and carries
 * nothing over from the row before.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/text/ustring.h"
#include "net/http/c_mime_header.h"

namespace pelrano {
namespace {

CMIMEHeader partHead(const std::string& text)
{
    CMIMEHeader header;
    header.parseMail(text.data(), static_cast<std::int64_t>(text.size()));
    return header;
}

// One table row. head is the raw block with its CR LF line ends, nonText goes unchanged into
// getAttachmentName(), and name is the expected UTF-8 text, empty where no attachment is expected.
struct NameCase {
    std::string head;
    bool nonText;
    bool attachment;
    std::string name;
};

TEST(MimePartNames, AttachmentsAndTheirNames)
{
    // A name without an extension gets one from the content type: report with application/pdf
    // becomes report.pdf, and notes. becomes notes.txt without a second dot. A name such as
    // setup.exe stays as it is. The two image/bmp rows differ just in nonText, which turns the
    // answer from no into attachment.txt.
    const NameCase cases[] = {
        {"Content-Type: multipart/mixed; boundary=b\r\n", true, false, ""},
        {"Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=report\r\n", false, true,
         "report.pdf"},
        {"Content-Type: image/jpeg\r\nContent-Disposition: attachment; filename=photo\r\n", false, true,
         "photo.jpg"},
        {"Content-Type: text/plain\r\nContent-Disposition: attachment; filename=notes.\r\n", false, true,
         "notes.txt"},
        {"Content-Type: application/pdf\r\nContent-Disposition: attachment\r\n", false, true,
         "attachment.txt"},
        {"Content-Type: application/pdf\r\n", false, true, "attachment.txt"},
        {"Content-Type: application/octet-stream; name=README\r\n", false, true, "README.octet-stream"},
        {"Content-Type: application/octet-stream; name=setup.exe\r\n", false, true, "setup.exe"},
        {"Content-Type: application/x-custom; name=data\r\n", false, true, "data"},
        {"Content-Type: message/rfc822\r\nContent-Disposition: attachment\r\n", false, true, "email.eml"},
        {"Content-Type: message/rfc822\r\n", false, true, "attachment.eml"},
        {"Content-Type: message/rfc822\r\nContent-Disposition: attachment; filename=fwd\r\n", false, true,
         "fwd.rfc822.eml"},
        {"Content-Type: message/rfc822\r\nContent-Disposition: attachment; filename=Mail.EML\r\n", false,
         true, "Mail.EML"},
        {"Content-Type: text/calendar; method=REQUEST\r\n", false, true, "Event.ics"},
        {"Content-Type: image/gif\r\n", false, true, "image.gif"},
        {"Content-Type: image/x-png\r\n", false, true, "image.png"},
        {"Content-Type: image/bmp\r\n", false, false, ""},
        {"Content-Type: image/bmp\r\n", true, true, "attachment.txt"},
        {"Content-Type: text/html\r\n", true, false, ""},
        {"Content-Type: text/plain\r\nContent-Disposition: attachment\r\n", false, true, "attachment.txt"},
        {"X-None: 1\r\n", false, false, ""},
        {"X-None: 1\r\n", true, true, "attachment.txt"},
        {"Content-Type: application/pdf; name=\"=?utf-8?B?w6lfYS5wZGY=?=\"\r\n", false, true, "é_a.pdf"},
        {"Content-Type: application/pdf\r\nContent-Disposition: attachment; "
         "filename=\"../../etc/passwd\"\r\n",
         false, true, "../../etc/passwd"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.head);
        // Declared inside the loop, so that a row expecting an empty name cannot see the previous
        // row's.
        UString name;
        EXPECT_EQ(partHead(c.head).getAttachmentName(name, c.nonText), c.attachment);
        EXPECT_EQ(utf8Of(name), c.name);
    }
}

TEST(MimePartNames, InlineParts)
{
    // Without a file name the type supplies one, so image/png gives image.png. A disposition of
    // attachment makes the answer no, even for an image with a name.
    UString name;
    EXPECT_TRUE(partHead("Content-Type: image/png\r\nContent-Disposition: inline; filename=logo.png\r\n")
                    .getInlineAttachmentName(name, false));
    EXPECT_EQ(utf8Of(name), "logo.png");
    EXPECT_TRUE(partHead("Content-Type: image/png\r\nContent-Disposition: inline\r\n")
                    .getInlineAttachmentName(name, false));
    EXPECT_EQ(utf8Of(name), "image.png");
    EXPECT_FALSE(partHead("Content-Type: image/png\r\nContent-Disposition: attachment; filename=a.png\r\n")
                     .getInlineAttachmentName(name, false));
}

TEST(MimePartNames, Priorities)
{
    // The level runs against the header's number: X-Priority 1 gives 3, 2 to 4 give 2, and 5 gives
    // 1. A block with no priority field gives 0.
    const std::pair<std::string, int> cases[] = {
        {"X-Priority: 1 (Highest)\r\n", 3}, {"X-Priority: 2\r\n", 2},
        {"X-Priority: 3 (Normal)\r\n", 2},  {"X-Priority: 4\r\n", 2},
        {"X-Priority: 5 (Lowest)\r\n", 1},  {"X-Priority: urgent\r\nImportance: High\r\n", 0},
        {"X-MSMail-Priority: High\r\n", 3}, {"Importance: Low\r\n", 1},
        {"Importance: high\r\n", 0},        {"Subject: none\r\n", 0},
    };
    for (const auto& [head, level] : cases) {
        SCOPED_TRACE(head);
        EXPECT_EQ(partHead(head).getPriority(), level);
    }
}

} // namespace
} // namespace pelrano
