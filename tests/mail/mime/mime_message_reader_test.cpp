/*
 * The same mail is read once whole by the CMIMEMessage constructor and once in pieces by
 * MimeMessageReader, and both trees are written out as text and compared. The whole reading is the
 * yardstick, so these tests show that the cuts do not matter, not that the tree itself is right.
 * In the piecewise reading append is called for each piece in order and finish once at the end,
 * before the tree is described. Further tests check what is available before finish, how many
 * bytes the reader holds and how it behaves after a limit is passed.
 */
#include "mail/mime/mime_message_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/text/app_exception.h"
#include "mail/mime/mime_message.h"
#include "mail/support/made_boundaries.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

// Everything parsing puts in a message: fields as read, boundary, raw body, depth cut, parts.
void describeParsed(std::string& out, CMIMEMessage& message, int depth)
{
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    const CMIMEHeader& header = message.getHeader();
    for (std::int32_t i = 0; i < header.fieldCount(); ++i)
        out += indent + utf8Of(header.getField(i)->getName()) + ": " +
               utf8Of(header.getField(i)->getValue()) + "\n";
    out += indent + "boundary " + utf8Of(header.getBoundary()) + (message.isDepthCut() ? " cut" : "") + "\n";
    // The body is copied by its length, so zero bytes in it take part in the comparison, and the
    // brackets make blanks and line ends at its edges visible.
    DataBuffer& body = message.getBody();
    out += indent + "[" +
           std::string(reinterpret_cast<const char*>(body.data()), static_cast<std::size_t>(body.length())) +
           "]\n";
    for (const auto& part : message.getParts())
        describeParsed(out, *part, depth + 1);
}

std::string describedTree(CMIMEMessage& message)
{
    std::string text;
    describeParsed(text, message, 0);
    // Boundaries made up while reading can carry different numbers in two readings of one text, so
    // the numbers are taken out before the texts are compared.
    return test::withoutMadeBoundaryNumbers(text);
}

std::string wholeReading(const std::string& text)
{
    CMIMEMessage message(text.data(), static_cast<std::int64_t>(text.size()));
    return describedTree(message);
}

// The pieces have to add up to the length of the text: more would read past its end, less would
// leave the tail unread. A piece of length 0 is allowed and is passed on like the others.
std::string readingInPieces(const std::string& text, const std::vector<std::size_t>& pieces)
{
    CMIMEMessage message;
    MimeMessageReader reader(message);
    std::size_t at = 0;
    for (std::size_t piece : pieces) {
        reader.append(text.data() + at, static_cast<std::int64_t>(piece));
        at += piece;
    }
    // Only now does the reader know that nothing follows, so a last part without a closing
    // delimiter is not settled before this call.
    reader.finish();
    return describedTree(message);
}

// Piece lengths of random size from 1 to `largest`, adding up to the length.
std::vector<std::size_t> randomPieces(std::size_t length, std::size_t largest, unsigned seed)
{
    // The seed is fixed and mt19937 gives the same numbers everywhere, so a failing split comes
    // back on the next run.
    std::mt19937 random(seed);
    std::vector<std::size_t> pieces;
    for (std::size_t at = 0; at < length;) {
        // With largest 7 the remainder is 0 to 6 and the piece 1 to 7 bytes. It is never 0, so the
        // loop ends, and the last piece is cut to what is left.
        const std::size_t piece = std::min<std::size_t>(random() % largest + 1, length - at);
        pieces.push_back(piece);
        at += piece;
    }
    return pieces;
}

struct SplitRule {
    const char* name;
    std::function<std::vector<std::size_t>(std::size_t length)> pieces;
};

// For an empty mail the first rule gives one piece of length 0 and the others give none, so finish
// is also tried without any append before it.
const SplitRule kSplitRules[] = {
    {"whole", [](std::size_t length) { return std::vector<std::size_t>{length}; }},
    {"a byte at a time", [](std::size_t length) { return std::vector<std::size_t>(length, 1); }},
    {"random up to 7", [](std::size_t length) { return randomPieces(length, 7, 1); }},
    {"random up to 64", [](std::size_t length) { return randomPieces(length, 64, 2); }},
    {"random up to 1000", [](std::size_t length) { return randomPieces(length, 1000, 3); }},
};

// Each level opens one part inside the one before and none is closed, so the end of the text has
// to close them together.
std::string nestedLevels(int levels)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "Content-Type: multipart/mixed; boundary=\"n" + std::to_string(i) + "\"\r\n\r\n--n" +
                std::to_string(i) + "\r\n";
    return text + "\r\ninnermost\r\n";
}

// Writes the little-endian mark FF FE and then two bytes for each character, the second one zero,
// which is right for ASCII only. A cut at an odd offset falls inside a character.
std::string utf16Text(const std::string& ascii)
{
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Short mails at the places where a split can fall badly: line ends, delimiters, the head's end.
std::vector<std::string> edgeMails()
{
    using namespace std::string_literals;
    const std::string multi = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    // The s suffix keeps the zero bytes inside a literal; without it the text would end at the
    // first one. The last mail goes six levels past kMaxDepth, so the depth cut is compared as
    // well.
    return {
        "",
        "ab",
        "\r\n",
        "\r\nbody only",
        "Subject: no body",
        "Subject: a\r\n folded\r\n\tagain\r\nX: =?utf-8?Q?soft=\r\n_break?=\r\n\r\nbody\r\n",
        "Subject: a\rTo: b\r\rbody\rline\r",
        "Subject: a\nTo: b\n\nbody\n",
        "Subject: a\r\n\rbody",
        "\xEF\xBB\xBF\xEF\xBB\xBFSubject: two marks\r\n\r\nx",
        utf16Text("Subject: wide\r\n\r\nbody\r\n"),
        "Subject: a\0b\r\n\r\nbody"s,
        multi + "pre\r\n--b\r\n\r\nx\0y\r\n--b\r\n\r\nz\r\n--b--\r\n"s,
        multi + "\0--b\r\n\r\nx\r\n--b--\r\n"s,
        multi + "preamble only\r\n-- b\r\n",
        multi + "--b\r\n\r\none\r\n--bc\r\n--b  \r\n\r\ntwo\r\n--b--\r\nafter\r\n--b\r\n\r\nlost\r\n",
        multi + "--b\r\n--b\r\n\r\nx\r\n--b",
        multi + "--b\r\n\r\nx\r\n--b--",
        multi + "--b\r\n\r\nx\r\n--b\r\n\r\n  \r\n",
        multi + "--b\r\n\r\ntail without close",
        "Content-Type: multipart/mixed; boundary=q\r\rpre\r--q\rX: 1\r\rone\r--q\r\rtwo\r--q--\r",
        "Content-Type: multipart/mixed; boundary=q\n\n--q\nContent-Type: multipart/alternative; "
        "boundary=q2\n\n"
        "--q2\n\ninner\n--q\n\nouter again\n--q--\n",
        "Encoding: 2 text, 4 uuencode\r\n\r\nline1\r\nline2\r\n\r\nbegin 644 a.txt\r\n#86)C\r\n`\r\nend\r\n",
        nestedLevels(CMIMEMessage::kMaxDepth + 6),
    };
}

TEST(MimeMessageReader, PiecesReadAsTheWholeText)
{
    std::vector<std::string> mails = edgeMails();
    const std::string corpus = std::string(PELRANO_TEST_DATA_DIR) + "/corpus";
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(corpus))
        paths.push_back(entry.path().string());
    // The directory is listed in no fixed order; sorting keeps the mail numbers in failure
    // messages the same from run to run.
    std::sort(paths.begin(), paths.end());
    ASSERT_FALSE(paths.empty());
    for (const std::string& path : paths)
        mails.push_back(test::readWholeFile(path));
    // The corpus mails follow the edge mails in the order of paths, so the failure message gets
    // the path by taking the number of edge mails off m.
    for (std::size_t m = 0; m < mails.size(); ++m) {
        const std::string& text = mails[m];
        const std::string expected = wholeReading(text);
        for (const SplitRule& rule : kSplitRules)
            EXPECT_EQ(readingInPieces(text, rule.pieces(text.size())), expected)
                << "mail " << m << " (" << (m < edgeMails().size() ? "edge" : paths[m - edgeMails().size()])
                << "), " << rule.name;
    }
}

TEST(MimeMessageReader, TwoPiecesReadAlikeWhereverTheCutFalls)
{
    for (const std::string& text : edgeMails()) {
        // A text of n bytes is read n + 1 times, so the work grows with the square of its length.
        // Longer mails are left to the split rules above.
        if (text.size() > 400)
            continue;
        const std::string expected = wholeReading(text);
        // The first and last cut leave one piece empty, which must not change the result.
        for (std::size_t cut = 0; cut <= text.size(); ++cut)
            ASSERT_EQ(readingInPieces(text, {cut, text.size() - cut}), expected) << text << " cut at " << cut;
    }
}

TEST(MimeMessageReader, HeaderAndPartsAreReadAsTheyCome)
{
    // Ends after a field's line end but before the blank line, so the head is still open when the
    // first piece has been read.
    const std::string head = "Subject: early\r\nContent-Type: multipart/mixed; boundary=b\r\n";
    CMIMEMessage message;
    MimeMessageReader reader(message);
    reader.append(head.data(), static_cast<std::int64_t>(head.size()));
    // Another field may still follow.
    EXPECT_FALSE(reader.headerRead());
    // Starts with the blank line that ends the head. The second delimiter completes the first
    // part, and the text breaks off in the middle of the word "second".
    const std::string first = "\r\n--b\r\n\r\nfirst part\r\n--b\r\nContent-Type: text/plain\r\n\r\nsec";
    reader.append(first.data(), static_cast<std::int64_t>(first.size()));
    ASSERT_TRUE(reader.headerRead());
    UString subject;
    EXPECT_STREQ(message.getHeader().getDecodedField(subject, "Subject", true).text8(), "early");
    // The second part has begun but is not complete, so it is not in the list yet.
    ASSERT_EQ(message.getParts().size(), 1U);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(message.getParts()[0]->getBody().data()),
                          static_cast<std::size_t>(message.getParts()[0]->getBody().length())),
              "first part");
    const std::string rest = "ond\r\n--b--\r\nepilogue";
    reader.append(rest.data(), static_cast<std::int64_t>(rest.size()));
    // The closing delimiter adds the second part at once, without waiting for finish; the epilogue
    // after it does not become a part.
    EXPECT_EQ(message.getParts().size(), 2U);
    reader.finish();
    EXPECT_EQ(message.getParts().size(), 2U);
}

TEST(MimeMessageReader, LetsGoOfThePartsItHasRead)
{
    // 200 parts of 10 kB, fed in pieces of 1 kB: the reader holds about one part, not the mail.
    const std::string part = "--b\r\nContent-Type: text/plain\r\n\r\n" + std::string(10000, 'p') + "\r\n";
    std::string text = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    for (int i = 0; i < 200; ++i)
        text += part;
    text += "--b--\r\n";
    CMIMEMessage message;
    MimeMessageReader reader(message);
    std::int64_t most = 0;
    for (std::size_t at = 0; at < text.size(); at += 1000) {
        reader.append(text.data() + at,
                      static_cast<std::int64_t>(std::min<std::size_t>(1000, text.size() - at)));
        most = std::max(most, reader.heldBytes());
    }
    reader.finish();
    EXPECT_EQ(message.getParts().size(), 200U);
    // One part is 10,035 bytes, so the limit is 30,105 bytes against a mail of about 2 MB. A
    // reader that kept what it had already turned into parts would pass it after a few of them.
    EXPECT_LT(most, static_cast<std::int64_t>(3 * part.size()));
    EXPECT_EQ(reader.heldBytes(), 0);
}

TEST(MimeMessageReader, HeadLimitsHoldInPieces)
{
    std::string text;
    // The loop includes the limit itself and so writes kMaxMailFields + 1 fields, one too many.
    // They are spread over many pieces, so the count has to carry on from one append to the next.
    for (std::int32_t i = 0; i <= CMIMEHeader::kMaxMailFields; ++i)
        text += "X-" + std::to_string(i) + ": v\r\n";
    text += "\r\nbody";
    CMIMEMessage message;
    MimeMessageReader reader(message);
    // finish stands inside the block as well, so the test leaves open which of the two calls
    // reports the excess.
    EXPECT_THROW(
        {
            for (std::size_t at = 0; at < text.size(); at += 1000)
                reader.append(text.data() + at,
                              static_cast<std::int64_t>(std::min<std::size_t>(1000, text.size() - at)));
            reader.finish();
        },
        AppException);
    // Later pieces are ignored; the reader stays usable to the end.
    reader.append("x", 1);
    reader.finish();
}

} // namespace
} // namespace pelrano
