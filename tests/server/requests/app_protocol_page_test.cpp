// docs/app-protocol.md against the server it describes: every element and envelope type that the
// envelope classes read or write is named on the page, and the page's worked exchanges, sent as
// the page gives them to a listener, print.
#include <gtest/gtest.h>

#include <netinet/in.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes/data_collection.h"
#include "core/text/code_page.h"
#include "net/support/net_helpers.h"
#include "platform/support/loop_helpers.h"
#include "server/requests/listener.h"
#include "server/support/app_peer.h"
#include "server/support/request_client.h"
#include "server/support/request_services_fixture.h"
#include "server/support/server_test_support.h"
#include "server/wire/envelope.h"
#include "server/wire/peer_flags.h"
#include "server/wire/print_request.h"
#include "settings/preferences.h"
#include "settings/printer_settings.h"
#include "settings/user_access.h"
#include "support/test_files.h"

namespace pelrano::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceRoot = fs::path(PELRANO_TEST_DATA_DIR) / ".." / ".." / "..";

std::string thePage()
{
    return test::readWholeFile((kSourceRoot / "docs" / "app-protocol.md").string());
}

// The element names and envelope types of the server's envelope classes: the names their
// writers write ("write...(out, "name"") and their readers compare ("name == "name""), and the
// types their constructors and the request factory give. The server's own client (server/client)
// speaks to other servers and is not the apps' protocol.
std::set<std::string> protocolNamesOfTheServer()
{
    const std::regex written(R"re(write\w*\(\s*\w+\s*,\s*"([A-Za-z][A-Za-z0-9]*)")re");
    const std::regex read(R"re(\bname\s*[!=]=\s*"([A-Za-z][A-Za-z0-9]*)")re");
    const std::regex typed(R"re(\)\s*:\s*\w+\("([A-Za-z][A-Za-z0-9]*)"\))re");
    const std::regex registered(R"re(registerType\("([A-Za-z][A-Za-z0-9]*)")re");
    const std::regex envelopeCode(R"re(readElement|writeElements|writeXML|writeString\(|registerType)re");
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kSourceRoot / "server")) {
        const fs::path& path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h") ||
            path.parent_path().filename() == "client")
            continue;
        const std::string text = test::readWholeFile(path.string());
        if (!std::regex_search(text, envelopeCode))
            continue;
        for (const std::regex* pattern : {&written, &read, &typed, &registered}) {
            for (std::sregex_iterator it(text.begin(), text.end(), *pattern), end; it != end; ++it)
                names.insert((*it)[1].str());
        }
    }
    return names;
}

bool namedOn(const std::string& page, const std::string& name)
{
    for (const std::string& form : {'"' + name + '"', '`' + name + '`', '<' + name + '>'}) {
        if (page.find(form) != std::string::npos)
            return true;
    }
    return false;
}

TEST(AppProtocolPage, NamesEveryElementAndTypeTheServerReadsOrWrites)
{
    const std::set<std::string> names = protocolNamesOfTheServer();
    // The extraction itself: it finds what each kind of envelope class reads and writes.
    for (const char* known : {"seq",
                              "fet",
                              "timestamp",
                              "statusMessage",
                              "needsPwd",
                              "printer",
                              "formatAttrName",
                              "formatAttrTS",
                              "printerAttrs",
                              "exdt",
                              "batch",
                              "iid",
                              "len",
                              "isFile",
                              "sfx",
                              "print",
                              "printerList",
                              "pAuth",
                              "npAuth",
                              "iairq",
                              "iairp",
                              "features",
                              "fIconResp"})
        EXPECT_EQ(names.count(known), 1u) << known << " was not found in server/";
    const std::string page = thePage();
    for (const std::string& name : names)
        EXPECT_TRUE(namedOn(page, name)) << "docs/app-protocol.md never names \"" << name << '"';
}

// One frame of a worked exchange as the page shows it: a "frame" block whose first line is the
// length word and the XML length in hex, and whose further lines, joined, are the XML part and
// the body.
struct PageFrame {
    std::string words;
    std::string xml;
    std::string body;

    std::string element(const std::string& name) const
    {
        const std::string open = "<" + name + ">";
        const std::size_t start = xml.find(open);
        if (start == std::string::npos)
            return {};
        const std::size_t from = start + open.size();
        return xml.substr(from, xml.find("</" + name + ">", from) - from);
    }
    // An app's request carries its digest; the server's hello and answers carry none.
    bool fromTheApp() const { return element("type") != "hello" && !element("seq").empty(); }
};

std::string bytesOfHex(const std::string& line)
{
    std::string bytes;
    std::istringstream words(line);
    for (std::string pair; words >> pair;)
        bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
    return bytes;
}

std::vector<PageFrame> framesOfSection(const std::string& page, const std::string& heading)
{
    std::vector<PageFrame> frames;
    const std::size_t start = page.find("\n" + heading + "\n");
    if (start == std::string::npos)
        return frames;
    const std::size_t end = page.find("\n## ", start + 1);
    const std::string section = page.substr(start, end - start);
    const std::string fence = "```frame\n";
    for (std::size_t at = section.find(fence); at != std::string::npos; at = section.find(fence, at + 1)) {
        const std::size_t from = at + fence.size();
        std::istringstream lines(section.substr(from, section.find("```", from) - from));
        std::string line;
        std::getline(lines, line);
        PageFrame frame;
        frame.words = bytesOfHex(line);
        std::string joined;
        while (std::getline(lines, line))
            joined += line;
        const std::size_t xmlEnd = joined.find("</header>") + std::string("</header>").size();
        frame.xml = joined.substr(0, xmlEnd);
        frame.body = joined.substr(xmlEnd);
        frames.push_back(frame);
    }
    return frames;
}

std::string frameOf(const std::string& xml, const std::string& body)
{
    return bigEndian(static_cast<std::uint32_t>(8 + xml.size() + body.size())) +
           bigEndian(static_cast<std::uint32_t>(xml.size())) + xml + body;
}

std::string withElement(std::string xml, const std::string& name, const std::string& text)
{
    const std::string open = "<" + name + ">";
    const std::size_t from = xml.find(open) + open.size();
    return xml.replace(from, xml.find("</" + name + ">", from) - from, text);
}

// The request digest the server expects of the frame for the challenge: its own computation.
std::string digestOf(const PageFrame& frame, const std::string& challenge)
{
    Envelope reference("");
    reference.setId(UString(frame.element("id").c_str()));
    DataCollection body;
    body.appendBytes(frame.body.data(), static_cast<std::int64_t>(frame.body.size()));
    PeerFlags peer;
    reference.checkPeerApp(UString(frame.element("model").c_str()), UString(challenge.c_str()), body, peer);
    return reference.getSeq().toMultiByte(kCodePageUTF8);
}

class AppProtocolPageExchange : public ::testing::Test, protected RequestServicesFixture {
protected:
    AppProtocolPageExchange()
    {
        queue.printers = {"Office", "Secure"};
        settings.getPrinterSettings("Secure")->setFlag(PrinterSettings::kNeedsAuthentication, 1);
        settings.userList.append(new UserAccess("anna", "pw-anna"));
        settings.authorisationType = Preferences::kAuthoriseUserList;
        listener = std::make_unique<Listener>(loop, &logger, services, nullptr);
        listener->setListenAddress(INADDR_LOOPBACK);
        listener->setConnectionClock(&clock);
        listener->startListen(0);
    }

    // The section's frames, each one as the page shows it consistent: its length words count
    // its XML part and body, and an app's digest is the one for the page's hello.
    std::vector<PageFrame> pageFrames(const std::string& heading)
    {
        const std::vector<PageFrame> frames = framesOfSection(thePage(), heading);
        EXPECT_GE(frames.size(), 3u) << heading;
        for (const PageFrame& frame : frames) {
            SCOPED_TRACE(frame.element("type"));
            EXPECT_EQ(frame.words, frameOf(frame.xml, frame.body).substr(0, 8)) << "the length words";
            if (frame.fromTheApp()) {
                EXPECT_EQ(frame.element("seq"), digestOf(frame, frames.front().element("seq")));
            }
        }
        return frames;
    }

    // Sends the app's frames of the exchange over one connection, each with the digest for this
    // connection's challenge in place of the page's (and the batch the server named in place of
    // the page's), and checks that each answer is of the type the page shows next.
    void exchange(const std::vector<PageFrame>& frames)
    {
        ASSERT_FALSE(frames.empty());
        peer = std::make_unique<AppPeer>(listener->listeningPort());
        const std::vector<Reply> hello = client.read(peer->frame(loop));
        ASSERT_EQ(hello.size(), 1u);
        ASSERT_EQ(hello[0].type, frames.front().element("type"));
        std::string batch;
        for (std::size_t i = 1; i < frames.size(); ++i) {
            if (!frames[i].fromTheApp())
                continue;
            SCOPED_TRACE(frames[i].element("type"));
            std::string xml = withElement(frames[i].xml, "seq", digestOf(frames[i], hello[0].seq));
            if (!frames[i].element("batch").empty() && !batch.empty())
                xml = withElement(xml, "batch", batch);
            peer->send(frameOf(xml, frames[i].body));
            ASSERT_LT(i + 1, frames.size()) << "the page shows no answer";
            const std::vector<Reply> answer = client.read(peer->frame(loop));
            ASSERT_EQ(answer.size(), 1u);
            ASSERT_EQ(answer[0].type, frames[i + 1].element("type")) << answer[0].status << answer[0].message;
            if (answer[0].type == "npAuth") {
                ASSERT_FALSE(answer[0].batch.empty());
                batch = answer[0].batch;
            }
        }
    }

    // The app closes its connection: what it queued prints.
    void close()
    {
        peer->endSending();
        ASSERT_TRUE(test::stepUntil(loop, [&] { return listener->connectionCount() == 0; }));
    }

    EventLoop loop;
    test::RecordingLogger logger;
    test::FakeClock clock;
    RequestClient client{temp.opener()};
    std::unique_ptr<Listener> listener;
    std::unique_ptr<AppPeer> peer;
};

TEST_F(AppProtocolPageExchange, TheWorkedPrintPrintsItsPagesOnA4)
{
    ASSERT_NO_FATAL_FAILURE(exchange(pageFrames("## 7.1 Worked exchange: a print")));
    ASSERT_EQ(queue.documents.size(), 1u);
    UString value;
    const PrintRequest& queued = *queue.documents.front().request;
    EXPECT_TRUE(queued.getFormatAttribute(value, "Print from page") && value == "1");
    EXPECT_TRUE(queued.getFormatAttribute(value, "Print to page") && value == "1");
    EXPECT_TRUE(queued.getFormatAttribute(value, "Paper size") && value == "A4");
    ASSERT_NO_FATAL_FAILURE(close());
    ASSERT_EQ(queue.printed.size(), 1u);
    EXPECT_EQ(queue.printed[0].printer, "Office");
    EXPECT_EQ(queue.printed[0].filename, "note.txt");
    EXPECT_EQ(queue.printed[0].body, "Hello from the app.");
}

TEST_F(AppProtocolPageExchange, TheWorkedAuthorisationPrintsForItsUser)
{
    ASSERT_NO_FATAL_FAILURE(exchange(pageFrames("## 7.2 Worked exchange: a print that needs authorisation")));
    ASSERT_NO_FATAL_FAILURE(close());
    ASSERT_EQ(queue.printed.size(), 1u);
    EXPECT_EQ(queue.printed[0].printer, "Secure");
    EXPECT_EQ(queue.printed[0].userName, "anna");
    EXPECT_EQ(queue.printed[0].body, "Hello from the app.");
}

} // namespace
} // namespace pelrano::testing
