/*
 * Checks the folder requests against a scripted IMAP peer: listing, creating, renaming, deleting
 * and selecting. The tables start a fresh peer and reader per row, so no row inherits a selected
 * folder or a delimiter from another. folderJob wraps a request in a job that writes its answer to
 * seen, while refusals by the server are looked up in the listener's events. The login steps
 * matter here, since they bring the hierarchy delimiter and select INBOX before the request runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/text/app_exception.h"
#include "mail/support/imap_reader_fixture.h"
#include "mail/support/reader_test_jobs.h"

namespace pelrano {
namespace {

using test::AnswerJob;
using test::IMAPPeerStep;
using test::IMAPScriptPeer;
using test::kPeerGreeting;
using test::loginSteps;
using test::plus;
using namespace std::string_literals;

class IMAPFolderTest : public test::IMAPReaderTest {
protected:
    // The request is copied into the job, so callers may pass a temporary. The job writes to seen,
    // which belongs to the fixture and outlives it.
    std::unique_ptr<AnswerJob> folderJob(std::function<void(IMAPReader&)> request)
    {
        return std::make_unique<AnswerJob>(
            seen, [request](AnswerJob& self) { request(*static_cast<IMAPReader*>(self.reader())); });
    }

    std::vector<std::string> seen;
};

TEST_F(IMAPFolderTest, ListNamesChildrenWithTheirRoles)
{
    // The number behind a name is a sum: 1 unless \Noselect is given, plus 4 for \Sent, 8 for
    // \Trash, 16 for \Drafts, 128 for \Junk or 2048 for \All. Sent is thus 1 + 4 = 5, and a
    // \Noselect folder with \sent is 4. Names are decoded from modified UTF-7, where "&APw-" is ü
    // and "&-" is a plain ampersand. A broken line drops the folders after it, but those before it
    // are still answered.
    const struct {
        const char* name;
        const char* reference;
        const char* command;
        std::string reply;
        const char* folders;
    } cases[] = {
        {"top level with special use", "", "LIST \"\" %",
         "* LIST (\\HasNoChildren \\Sent) \"/\" \"Sent\"\r\n* LIST (\\Trash) \"/\" Trash\r\n"
         "* LIST (\\Drafts) \"/\" \"Entw&APw-rfe\"\r\n* LIST (\\Junk) \"/\" Junk\r\n"
         "* LIST (\\Noselect \\HasChildren) \"/\" \"x\"\r\n* LIST (\\All) \"/\" \"a&-b\"\r\n",
         "folders Sent:5 Trash:9 Entwürfe:17 Junk:129 x:0 a&b:2049"},
        {"attributes in any case", "", "LIST \"\" %", "* LIST (\\NOSELECT \\sent) \"/\" S\r\n",
         "folders S:4"},
        {"children of a folder", "x", "LIST \"x/\" %", "* LIST () \"/\" \"x/y\"\r\n", "folders x/y:1"},
        {"one delimiter on the wire", "x/", "LIST \"x/\" %", "* LIST () \"/\" \"x/y\"\r\n", "folders x/y:1"},
        {"a broken line ends the list", "", "LIST \"\" %",
         "* LIST () \"/\" a\r\n* LIST broken\r\n* LIST () \"/\" b\r\n", "folders a:1"},
        {"status lines are passed over", "", "LIST \"\" %", "* OK [ALERT] hi\r\n* LIST () \"/\" a\r\n",
         "folders a:1"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        seen.clear();
        listener.events.clear();
        // The rows hold just the untagged lines; the tagged OK that ends the command is added
        // here.
        IMAPScriptPeer peer(kPeerGreeting, plus(loginSteps(), {{row.command, row.reply + "$T OK done\r\n"}}));
        auto reader = makeReader(peer.port());
        const UString reference(row.reference);
        ASSERT_TRUE(run(
            *reader, folderJob([reference](IMAPReader& r) { r.requestFolderList(reference, UString()); })));
        EXPECT_EQ(seen, (std::vector<std::string>{row.folders})) << testing::PrintToString(listener.events);
    }
}

TEST_F(IMAPFolderTest, RefusedListGivesAnEmptyList)
{
    // A refused listing is answered with no folders and does not fail the request, unlike a
    // refused create, delete or rename.
    IMAPScriptPeer peer(kPeerGreeting, plus(loginSteps(), {{"LIST", "$T NO not now\r\n"}}));
    auto reader = makeReader(peer.port());
    ASSERT_TRUE(run(*reader, folderJob([](IMAPReader& r) { r.requestFolderList(UString(), UString()); })));
    EXPECT_EQ(seen, (std::vector<std::string>{"folders"}));
}

TEST_F(IMAPFolderTest, FolderCommandsUseModifiedUtf7)
{
    // "&" opens an encoded run in modified UTF-7 and so must itself be written "&-"; é, U+00E9,
    // becomes "&AOk-". Rename takes the full old path but just a new last level: "x/y/" loses its
    // trailing delimiter and becomes "x/z", while "top" has no parent to keep.
    const struct {
        const char* name;
        std::function<void(IMAPReader&)> request;
        const char* command;
        const char* answer;
    } cases[] = {
        {"create with ampersand", [](IMAPReader& r) { r.requestCreateFolder(UString("a&b"), UString()); },
         "CREATE \"a&-b\"", "created"},
        {"create nested", [](IMAPReader& r) { r.requestCreateFolder(UString("x/y"), UString()); },
         "CREATE \"x/y\"", "created"},
        {"rename keeps the parent",
         [](IMAPReader& r) { r.requestRenameFolder(UString("x/y/"), UString(), UString("z")); },
         "RENAME \"x/y\" \"x/z\"", "renamed"},
        {"rename at the top",
         [](IMAPReader& r) { r.requestRenameFolder(UString("top"), UString(), UString(u"\u00e9&")); },
         "RENAME \"top\" \"&AOk-&-\"", "renamed"},
        {"delete", [](IMAPReader& r) { r.requestDeleteFolder(UString(u"Entw\u00fcrfe"), UString()); },
         "DELETE \"Entw&APw-rfe\"", "deleted"},
        {"select another folder", [](IMAPReader& r) { r.requestChangeFolder(UString("x/y"), UString()); },
         "SELECT \"x/y\"", "selected"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        seen.clear();
        listener.events.clear();
        IMAPScriptPeer peer(kPeerGreeting, plus(loginSteps(), {{row.command, "$T OK done\r\n"}}));
        auto reader = makeReader(peer.port());
        ASSERT_TRUE(run(*reader, folderJob(row.request)));
        EXPECT_EQ(seen, (std::vector<std::string>{row.answer})) << testing::PrintToString(listener.events);
        peer.finish();
        // Looks for the whole command among the received lines, independent of how the script
        // matched its step.
        EXPECT_TRUE(sent(peer.received(), row.command));
    }
}

TEST_F(IMAPFolderTest, SelectedFolderIsAnsweredWithoutACommand)
{
    // The login has already selected INBOX and the script ends there, so a second SELECT would
    // find no step to answer it.
    IMAPScriptPeer peer(kPeerGreeting, loginSteps());
    auto reader = makeReader(peer.port());
    ASSERT_TRUE(
        run(*reader, folderJob([](IMAPReader& r) { r.requestChangeFolder(UString("INBOX"), UString()); })));
    EXPECT_EQ(seen, (std::vector<std::string>{"selected"}));
    peer.finish();
    const std::vector<std::string> lines = peer.received();
    // The one SELECT that is expected comes from the login.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("SELECT") != std::string::npos; }),
              1);
}

TEST_F(IMAPFolderTest, RefusalsFailTheRequest)
{
    // Create and delete pass on the server's own words without the tag. Rename replaces them with
    // a translated text, so "busy" does not appear in its error.
    const struct {
        const char* name;
        std::function<void(IMAPReader&)> request;
        const char* reply;
        std::string error;
    } cases[] = {
        {"create", [](IMAPReader& r) { r.requestCreateFolder(UString("a"), UString()); },
         "$T NO [ALREADYEXISTS] Mailbox exists\r\n", "NO [ALREADYEXISTS] Mailbox exists"},
        {"delete", [](IMAPReader& r) { r.requestDeleteFolder(UString("a"), UString()); }, "$T BAD syntax\r\n",
         "BAD syntax"},
        {"rename", [](IMAPReader& r) { r.requestRenameFolder(UString("a"), UString(), UString("b")); },
         "$T NO busy\r\n", test::translated("IMAP_RENAME_FOLDER_ERR")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        seen.clear();
        listener.events.clear();
        // The empty expectation lets the same step serve CREATE, DELETE and RENAME.
        IMAPScriptPeer peer(kPeerGreeting, plus(loginSteps(), {{"", row.reply}}));
        auto reader = makeReader(peer.port());
        ASSERT_TRUE(run(*reader, folderJob(row.request)));
        EXPECT_TRUE(seen.empty());
        EXPECT_TRUE(finishedWith(row.error)) << testing::PrintToString(listener.events);
        // The error does not replace the closing event: the job must still be reported as
        // finished.
        EXPECT_TRUE(finishedWith("finished"));
    }
}

TEST_F(IMAPFolderTest, LevelNameHoldingTheDelimiterIsRefused)
{
    // A new name stands for one level. With "." as delimiter, "a.b" would create b below a, and
    // renaming a to "b.c" would move it under another parent. The last row does the same with "/",
    // so the check follows the delimiter in use.
    const struct {
        const char* name;
        const char* delimiter;
        std::function<void(IMAPReader&)> request;
    } cases[] = {
        {"create with the server's delimiter", ".",
         [](IMAPReader& r) { r.requestCreateFolder(UString("a.b"), UString()); }},
        {"rename to a name with the delimiter", ".",
         [](IMAPReader& r) { r.requestRenameFolder(UString("a"), UString(), UString("b.c")); }},
        {"rename to a name with a slash", "/",
         [](IMAPReader& r) { r.requestRenameFolder(UString("a"), UString(), UString("b/c")); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        seen.clear();
        listener.events.clear();
        std::vector<IMAPPeerStep> steps = loginSteps();
        // The second login step is the LIST that asks for the delimiter, so its reply sets what
        // the reader will split names by. The s suffix makes the first piece a std::string, as two
        // plain literals and pointers cannot be added.
        steps[1].reply = "* LIST (\\Noselect) \""s + row.delimiter + "\" \"\"\r\n$T OK List done\r\n";
        IMAPScriptPeer peer(kPeerGreeting, steps);
        auto reader = makeReader(peer.port());
        std::string refusal;
        ASSERT_TRUE(run(*reader, std::make_unique<AnswerJob>(seen, [&](AnswerJob& self) {
            // The refusal is thrown inside the call, so it is caught here and the job is completed
            // by hand; no answer would come to end it.
            try {
                row.request(*static_cast<IMAPReader*>(self.reader()));
            } catch (const AppException& refused) {
                refusal = refused.message.text8();
                self.complete();
            }
        })));
        EXPECT_EQ(refusal, test::translated("IMAP_FOLDER_LEVEL_DELIMITER"));
        peer.finish();
        // The name must be refused before anything is written, so neither command may show up.
        EXPECT_FALSE(sent(peer.received(), "CREATE"));
        EXPECT_FALSE(sent(peer.received(), "RENAME"));
    }
}

} // namespace
} // namespace pelrano
