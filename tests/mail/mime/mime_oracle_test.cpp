// The message tree against Python's email package (message_from_bytes with the default policy):
// the same decoded Subject, file names and leaf bytes for every mail of tests/mail/data/corpus
// (made by make_corpus.py there), and the same again after the tree wrote the mail out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/bytes/data_buffer.h"
#include "mail/mime/mime_message.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

const std::string kDataDir = PELRANO_TEST_DATA_DIR;

std::string pythonReading(const std::string& path)
{
    return test::commandOutput("/usr/bin/python3 '" + kDataDir + "/mime_oracle.py' < '" + path + "'");
}

std::string hexOf(const DataBuffer& buffer, std::int64_t length)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    const std::uint8_t* bytes = const_cast<DataBuffer&>(buffer).data();
    for (std::int64_t i = 0; i < length; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    return out;
}

// The file name as the mail gives it: the disposition's, else the Content-Type "name".
std::string givenName(const CMIMEHeader& header)
{
    UString name;
    if (!header.getGivenFileName(name))
        return "";
    return utf8Of(name);
}

void readLeaves(std::string& out, CMIMEMessage& message)
{
    if (!message.getParts().empty() || message.getHeader().isMultipart()) {
        for (const auto& part : message.getParts())
            readLeaves(out, *part);
        return;
    }
    DataBuffer decoded;
    message.getDecodedBody(decoded);
    out +=
        "leaf name=" + givenName(message.getHeader()) + " bytes=" + hexOf(decoded, decoded.length()) + "\n";
}

std::string ourReading(CMIMEMessage& message)
{
    UString subject;
    message.getHeader().getDecodedField(subject, "Subject", true);
    std::string out = "subject: " + utf8Of(subject) + "\n";
    readLeaves(out, message);
    return out;
}

std::vector<std::string> corpusFiles()
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(kDataDir + "/corpus"))
        files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(MimeOracle, CorpusReadsAsPythonReadsIt)
{
    const std::vector<std::string> files = corpusFiles();
    ASSERT_GE(files.size(), 40u);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string text = test::readWholeFile(file);
        CMIMEMessage message(text.data(), static_cast<std::int64_t>(text.size()));
        const std::string ours = ourReading(message);
        EXPECT_EQ(ours, pythonReading(file));

        DataBuffer written;
        message.write(written);
        CMIMEMessage again(written);
        EXPECT_EQ(ourReading(again), ours) << "parse, write, parse";
    }
}

TEST(MimeOracle, WrittenMailsReadBackInPython)
{
    CMIMEMessage message;
    message.getHeader().setField("Subject", UString("Grüße aus Zürich"));
    auto text = std::make_unique<CMIMEMessage>();
    text->getHeader().setField("Content-Type", UString("text/plain; charset=utf-8"));
    text->getHeader().setField("Content-Transfer-Encoding", UString("quoted-printable"));
    std::string line;
    for (int i = 0; i < 30; ++i)
        line += "Grüße+=_~ ";
    text->setTextContent(UString(line.c_str()), false);
    auto file = std::make_unique<CMIMEMessage>();
    DataBuffer data;
    for (int i = 0; i < 3000; ++i)
        data.appendByte(static_cast<std::uint8_t>(i * 7));
    file->setAttachment(data, UString("Übersicht März.pdf"), false);
    message.addPart(std::move(text));
    message.addPart(std::move(file));

    test::TempFolder folder;
    DataBuffer written;
    message.write(written);
    const std::string path = folder.file("built.eml");
    test::writeWholeFile(path, std::string(reinterpret_cast<const char*>(written.data()),
                                           static_cast<std::size_t>(written.length())));
    const std::string python = pythonReading(path);
    EXPECT_EQ(python, ourReading(message));
    EXPECT_NE(python.find("name=Übersicht März.pdf"), std::string::npos);
    EXPECT_NE(python.find("subject: Grüße aus Zürich"), std::string::npos);
}

} // namespace
} // namespace pelrano
