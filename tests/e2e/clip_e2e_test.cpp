// Receiving clips in the running service: an app's "sendClip" over loopback with the reference
// client, trust by name and address, hostile item names, and a 3 GiB item in parts.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "e2e/private_avahi.h"
#include "e2e/private_cups.h"
#include "e2e/program_run.h"
#include "e2e/program_settings.h"
#include "net/support/avahi_announce.h"
#include "settings/admin/server_limits.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Process;
using e2e::Sandbox;

const char kJpeg[] = "\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9";

std::string hexOf(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\')
            out += std::string("\\") + static_cast<char>(c);
        else if (c < 0x20 || c >= 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

// Every file below the folder (relative paths), sorted.
std::vector<std::string> filesBelow(const std::string& folder)
{
    std::vector<std::string> names;
    if (!fs::exists(folder))
        return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

class ClipE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_box.env()["STATE_DIRECTORY"] = stateFolder();
        fs::create_directories(stateFolder());
        fs::create_directories(canaryFolder());
        test::writeWholeFile(canaryFolder() + "/canary", "canary");
    }

    std::string stateFolder() const { return m_box.root() + "/state/"; }
    std::string clipFolder() const { return stateFolder() + "Clipboard"; }
    // Beside the clip folder: nothing a clip sends may reach it.
    std::string canaryFolder() const { return stateFolder() + "Canary"; }

    void startService(bool receiveClips = true, const char* serverName = "PelranoLab",
                      const char* trustedAddress = "127.0.0.1", const char* password = "")
    {
        startProgram(true, receiveClips, serverName, trustedAddress, password);
    }
    // The service (-s) or the desktop, serving on a free port, with "Phone.1234" trusted from the
    // address.
    void startProgram(bool serviceMode, bool receiveClips, const char* serverName, const char* trustedAddress,
                      const char* password = "")
    {
        m_port = static_cast<std::uint16_t>(cupslab::freePort());
        e2e::writeProgramSettings(m_box, serviceMode, stateFolder(), [&](Preferences& settings) {
            settings.serverPort = m_port;
            settings.serverName = serverName;
            settings.setFlag(PreferencesFlag::allowClipReceive, receiveClips ? 1 : 0);
            UString trusted = "Phone.1234\t";
            trusted += trustedAddress;
            settings.hiddenWarnings.addIfAbsent(trusted);
            settings.password = password;
        });
        m_service = e2e::startProgram(
            m_box, serviceMode ? std::vector<std::string>{"-s"} : std::vector<std::string>{},
            serviceMode ? "service" : "desktop");
        ASSERT_TRUE(e2e::waitFor([&] { return e2e::connectsTo(m_port) || !m_service->running(); }));
        ASSERT_TRUE(m_service->running()) << m_service->err();
    }
    void TearDown() override
    {
        if (m_service && m_service->running()) {
            e2e::stopCleanly(*m_service);
        }
    }

    // The answer's JSON line for items of (type, name, bytes).
    std::string sendItems(const char* sender, const std::vector<std::array<std::string, 3>>& items,
                          const char* source = "127.0.0.1")
    {
        return sendClip(std::string("--sender '") + sender + "' --source " + source + " --items '" +
                        writeItems(items) + "'");
    }
    // The items file of send_clip.py.
    std::string writeItems(const std::vector<std::array<std::string, 3>>& items)
    {
        std::string json = "[";
        for (const auto& [type, name, data] : items) {
            if (json.size() > 1)
                json += ",";
            json += "[" + jsonString(type) + "," + jsonString(name) + ",\"" + hexOf(data) + "\"]";
        }
        json += "]";
        const std::string plan = m_box.root() + "/items.json";
        test::writeWholeFile(plan, json);
        return plan;
    }
    std::string sendClip(const std::string& arguments)
    {
        return cupslab::run("python3 '" + std::string(PELRANO_E2E_DATA_DIR) + "/send_clip.py' --constants '" +
                            PELRANO_ENVELOPE_CONSTANTS + "' --port " + std::to_string(m_port) + " " +
                            arguments + " 2>&1");
    }

    // What the program's client printed for its sends (clip_sender.cpp), after it ended.
    std::string sendWithClient(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{PELRANO_CLIP_SENDER};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        Process sender(argv, m_box.env(), m_box.root() + "/sender-" + std::to_string(++m_sends));
        EXPECT_EQ(sender.wait(), std::optional<int>(0)) << sender.err();
        return sender.out();
    }
    std::string target() const { return "127.0.0.1:" + std::to_string(m_port); }

    // A helper case inside the announcement script, once its check is done: hands the script the
    // port, stops the service when asked, and prints the service's log, where the script looks
    // for the registration's status.
    void handOverToTheScript(const std::string& control)
    {
        test::writeWholeFile(control + "/port", std::to_string(m_port));
        EXPECT_TRUE(e2e::waitFor([&] { return test::fileExists(control + "/stop"); }));
        e2e::stopCleanly(*m_service);
        test::writeWholeFile(control + "/closed", "");
        e2e::waitFor([&] { return test::fileExists(control + "/exit"); });
        std::cout << test::readWholeFile(stateFolder() + "logService.txt");
    }
    // Runs this program's helper case inside the announcement script, which checks that the
    // service announces itself under the name; the script's status (77: cannot run here).
    static int runInTheAnnouncementNamespace(const char* helperCase, const char* serviceName)
    {
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        return test::runAnnouncementScript({self, helperCase, serviceName, "plid=[0-9a-f]{32}", "model=pel"});
    }

    Sandbox m_box;
    std::uint16_t m_port = 0;
    std::unique_ptr<Process> m_service;
    int m_sends = 0;
};

TEST_F(ClipE2E, ATrustedSenderGetsItsFilesAndOthersAreRefused)
{
    startService();
    const std::string jpeg(kJpeg, sizeof kJpeg - 1);
    EXPECT_NE(sendItems("Phone.1234", {{"text", "", "hello from the phone"}, {"jpg", "", jpeg}})
                  .find("\"type\": \"success\""),
              std::string::npos);
    EXPECT_EQ(filesBelow(clipFolder()), (std::vector<std::string>{"Image.jpg", "Text.txt"}));
    EXPECT_EQ(test::readWholeFile(clipFolder() + "/Text.txt"), "hello from the phone");
    EXPECT_EQ(test::readWholeFile(clipFolder() + "/Image.jpg"), jpeg);

    // Another name, another case, and the trusted name from another address.
    for (const auto& [sender, source] : std::vector<std::pair<const char*, const char*>>{
             {"Tablet.1", "127.0.0.1"}, {"phone.1234", "127.0.0.1"}, {"Phone.1234", "127.0.0.2"}}) {
        const std::string answer = sendItems(sender, {{"text", "", "refused"}}, source);
        EXPECT_NE(answer.find("\"type\": \"error\""), std::string::npos) << sender << " " << source << answer;
        EXPECT_NE(answer.find("Sender not trusted"), std::string::npos) << answer;
    }
    EXPECT_EQ(filesBelow(clipFolder()).size(), 2u);
}

TEST_F(ClipE2E, ReceivingSwitchedOffAnswers155)
{
    startService(false);
    const std::string answer = sendItems("Phone.1234", {{"text", "", "x"}});
    EXPECT_NE(answer.find("[\"statusMessage\", \"155\"]"), std::string::npos) << answer << m_service->err();
    EXPECT_TRUE(filesBelow(clipFolder()).empty());
}

TEST_F(ClipE2E, HostileItemNamesLandInsideTheClipFolderWithoutExecuteBits)
{
    startService();
    const std::string script = "#!/bin/sh\ntouch " + canaryFolder() + "/owned\n";
    std::vector<std::array<std::string, 3>> items;
    const std::string names[] = {"../../../escape",
                                 "../Canary/canary",
                                 "/etc/passwd",
                                 "..\\..\\win.ini",
                                 std::string("nul\0byte.txt", 12),
                                 std::string(300, 'n') + ".txt",
                                 ".desktop",
                                 "run.desktop",
                                 "x.jpg",
                                 "a/b/../c",
                                 ".",
                                 "..",
                                 "~",
                                 "con"};
    for (int i = 0; items.size() < 100; ++i)
        items.push_back({i % 3 == 0 ? "public.data" : (i % 3 == 1 ? "text" : "jpg"),
                         names[i % std::size(names)], script + std::to_string(i)});
    EXPECT_NE(sendItems("Phone.1234", items).find("\"type\": \"success\""), std::string::npos);
    // A clip of many items is written over several loop passes after its sender was answered.
    EXPECT_TRUE(e2e::waitFor([&] { return filesBelow(clipFolder()).size() >= 100; }));
    const std::vector<std::string> files = filesBelow(clipFolder());
    EXPECT_EQ(files.size(), 100u);
    for (const std::string& name : files) {
        struct stat info {};
        ASSERT_EQ(::lstat((clipFolder() + "/" + name).c_str(), &info), 0) << name;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
        EXPECT_EQ(info.st_mode & 0111, 0u) << name;
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
    }
    EXPECT_EQ(filesBelow(canaryFolder()), (std::vector<std::string>{"canary"}));
    EXPECT_EQ(test::readWholeFile(canaryFolder() + "/canary"), "canary");
}

// The service inside the announcement script's network namespace: the reference client finds it
// with avahi-browse and sends to the address it resolves, from which the sender is trusted.
// Switched off in ordinary runs; the script's run switches it on.
TEST_F(ClipE2E, DISABLED_HelperReceivesABrowsedClip)
{
    const std::string control = test::announcementControlFolder();
    if (control.empty())
        GTEST_SKIP() << "run by avahi_announce.sh only";
    e2e::useAnnouncementBus(m_box);
    startService(true, "PelranoClips", "169.254.77.1");
    const std::string answer = sendClip("--browse PelranoClips --sender Phone.1234 --items '" +
                                        writeItems({{"text", "", "found by its announcement"}}) + "'");
    EXPECT_NE(answer.find("\"address\": \"169.254.77.1\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("\"type\": \"success\""), std::string::npos) << answer;
    EXPECT_EQ(test::readWholeFile(clipFolder() + "/Text.txt"), "found by its announcement");
    handOverToTheScript(control);
}

TEST_F(ClipE2E, AnAppFindsTheServiceByItsAnnouncementAndSendsAClip)
{
    const int status =
        runInTheAnnouncementNamespace("ClipE2E.DISABLED_HelperReceivesABrowsedClip", "PelranoClips");
    if (status == 77)
        GTEST_SKIP() << "no root or no avahi-daemon here";
    EXPECT_EQ(status, 0);
}

// --- The program's own client (the request queue) sending to the service ----------------------

TEST_F(ClipE2E, TheProgramsClientSendsAClipAndThePasswordDecides)
{
    startService(true, "PelranoLab", "127.0.0.1", "server-pw");
    const std::string jpeg(kJpeg, sizeof kJpeg - 1);
    const std::string picture = m_box.root() + "/picture.jpg";
    test::writeWholeFile(picture, jpeg);
    const std::string sent =
        sendWithClient({"--to", target(), "--sender", "Phone.1234", "--password", "server-pw", "--text",
                        "from the program", "--file", "jpg", "", picture});
    EXPECT_EQ(sent, "response success\nfinished 1 1\n");
    EXPECT_EQ(filesBelow(clipFolder()), (std::vector<std::string>{"Image.jpg", "Text.txt"}));
    EXPECT_EQ(test::readWholeFile(clipFolder() + "/Text.txt"), "from the program");
    EXPECT_EQ(test::readWholeFile(clipFolder() + "/Image.jpg"), jpeg);

    // A wrong password is refused with 132 and nothing lands.
    const std::string refused = sendWithClient(
        {"--to", target(), "--sender", "Phone.1234", "--password", "wrong", "--text", "not this one"});
    EXPECT_NE(refused.find("alert The server sent an error:\\n"), std::string::npos) << refused;
    EXPECT_NE(refused.find("finished 0 1\n"), std::string::npos) << refused;
    EXPECT_EQ(filesBelow(clipFolder()).size(), 2u);
    EXPECT_NE(test::readWholeFile(stateFolder() + "logService.txt").find("132"), std::string::npos);
}

TEST_F(ClipE2E, HostileNamesFromTheProgramsClientStayInTheClipFolder)
{
    startService();
    const std::string script = "#!/bin/sh\ntouch " + canaryFolder() + "/owned\n";
    const std::string names[] = {"../../../escape",
                                 "../Canary/canary",
                                 "/etc/passwd",
                                 "..\\..\\win.ini",
                                 std::string(300, 'n') + ".txt",
                                 ".desktop",
                                 "run.desktop",
                                 "a/b/../c",
                                 ".",
                                 "..",
                                 "~",
                                 "con",
                                 "../Canary/"};
    std::vector<std::string> arguments{"--to", target(), "--sender", "Phone.1234"};
    for (int i = 0; i < 100; ++i) {
        // Texts of equal content are saved once: each item has its own.
        const std::string item = m_box.root() + "/item-" + std::to_string(i);
        test::writeWholeFile(item, script + std::to_string(i));
        const char* type = i % 3 == 0 ? "public.data" : (i % 3 == 1 ? "text" : "jpg");
        for (const std::string& argument :
             {std::string("--file"), std::string(type), names[i % std::size(names)], item})
            arguments.push_back(argument);
    }
    EXPECT_EQ(sendWithClient(arguments), "response success\nfinished 1 1\n");
    const std::vector<std::string> files = filesBelow(clipFolder());
    EXPECT_EQ(files.size(), 100u);
    for (const std::string& name : files)
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_EQ(filesBelow(canaryFolder()), (std::vector<std::string>{"canary"}));
    EXPECT_EQ(test::readWholeFile(canaryFolder() + "/canary"), "canary");
}

TEST_F(ClipE2E, TheProgramsClientMeetsMisbehavingServers)
{
    struct Row {
        const char* scenario;
        std::vector<std::string> requests; // what the server read
        std::vector<std::string> lines;    // what the client reported, in order
    };
    const Row rows[] = {
        {"silent", {}, {"alert The server sent an error:", "finished 0 1"}},
        {"mid-reply", {}, {"finished 0 0"}},
        {"malformed",
         {},
         {"alert The server sent an error:", "alert The server sent an error:", "finished 0 1"}},
        {"oversize",
         {},
         {"alert The server sent an error:", "alert The server sent an error:", "finished 0 1"}},
        {"error", {"print"}, {"alert The server sent an error:\\nNo such thing", "finished 0 1"}},
        {"old-hello",
         {},
         {"alert The version of Pelrano on the server is too old.",
          "alert The server sent an error:", "alert The server sent an error:", "finished 0 1"}},
        {"print-list",
         {"print", "printerList"},
         {"response success", "response printerList", "finished 1 1", "printers 1 Misbehaving"}},
    };
    const std::string document = m_box.root() + "/document.pdf";
    test::writeWholeFile(document, "%PDF-1.4 one page");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scenario);
        const std::string portFile = m_box.root() + "/port-" + row.scenario;
        Process server({"python3", PELRANO_MISBEHAVING_SERVER, "--constants", PELRANO_ENVELOPE_CONSTANTS,
                        "--scenario", row.scenario, "--port-file", portFile},
                       m_box.env(), m_box.root() + "/server-" + row.scenario);
        ASSERT_TRUE(e2e::waitFor([&] { return test::fileExists(portFile) || !server.running(); }))
            << server.err();
        const std::string sent = sendWithClient({"--to", "127.0.0.1:" + test::readWholeFile(portFile),
                                                 "--timeout", "1", "--print", "Laser", document});
        ASSERT_EQ(server.wait(), std::optional<int>(0)) << server.err();
        std::string expectedRequests = "[";
        for (const std::string& request : row.requests)
            expectedRequests += (expectedRequests.size() > 1 ? ", \"" : "\"") + request + "\"";
        EXPECT_EQ(server.out(), "{\"requests\": " + expectedRequests + "], \"closed\": true}\n");
        // Each expected line starts a line of the report, in order.
        std::size_t at = 0;
        for (const std::string& line : row.lines) {
            const std::size_t found = sent.find("\n" + line, at == 0 ? 0 : at - 1);
            const bool first = at == 0 && sent.rfind(line, 0) == 0;
            ASSERT_TRUE(first || found != std::string::npos) << line << " in\n" << sent;
            at = (first ? 0 : found + 1) + line.size() + 1;
        }
    }
    // Nothing listens: the connection is refused. Loopback is never this computer's own network
    // (its addresses leave loopback out), so the alert names another network.
    const std::string refused = sendWithClient(
        {"--to", "127.0.0.1:" + std::to_string(cupslab::freePort()), "--print", "Laser", document});
    EXPECT_EQ(refused.rfind("alert Error connecting to the server. You are in a different network", 0), 0u)
        << refused;
    EXPECT_NE(refused.find("\nfinished 0 0\n"), std::string::npos) << refused;
}

// The service inside the announcement script's network namespace, found with avahi-browse by
// the program's client: first an address that cannot be looked up, then the one found.
TEST_F(ClipE2E, DISABLED_HelperTakesAClipFromTheProgramsClient)
{
    const std::string control = test::announcementControlFolder();
    if (control.empty())
        GTEST_SKIP() << "run by avahi_announce.sh only";
    e2e::useAnnouncementBus(m_box);
    startService(true, "PelranoClient", "169.254.77.1");
    std::string address;
    std::string port;
    const auto giveUp = std::chrono::steady_clock::now() + e2e::kPatience;
    while (address.empty() && std::chrono::steady_clock::now() < giveUp) {
        Process browse({"avahi-browse", "-rpt", "_mervolantix._tcp"}, m_box.env(), m_box.root() + "/browse");
        browse.wait();
        std::istringstream lines(browse.out());
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            for (std::string field; std::getline(parts, field, ';');)
                fields.push_back(field);
            if (fields.size() >= 9 && fields[0] == "=" && fields[2] == "IPv4" &&
                fields[3] == "PelranoClient") {
                address = fields[7];
                port = fields[8];
            }
        }
        if (address.empty())
            std::this_thread::sleep_for(250ms);
    }
    ASSERT_EQ(address, "169.254.77.1");
    const std::string sent =
        sendWithClient({"--to", "unresolvable.invalid:" + port, "--to", address + ":" + port, "--sender",
                        "Phone.1234", "--text", "found by the program"});
    EXPECT_EQ(sent.rfind("alert ", 0), 0u) << sent;
    EXPECT_NE(sent.find("\nfinished 0 0\nresponse success\nfinished 1 1\n"), std::string::npos) << sent;
    EXPECT_EQ(test::readWholeFile(clipFolder() + "/Text.txt"), "found by the program");
    handOverToTheScript(control);
}

TEST_F(ClipE2E, TheProgramsClientFindsTheServiceByItsAnnouncement)
{
    const int status = runInTheAnnouncementNamespace("ClipE2E.DISABLED_HelperTakesAClipFromTheProgramsClient",
                                                     "PelranoClient");
    if (status == 77)
        GTEST_SKIP() << "no root or no avahi-daemon here";
    EXPECT_EQ(status, 0);
}

// The desktop on a private X display, with a recording xdg-open on its PATH.
class ClipDesktopE2E : public ClipE2E {
protected:
    void SetUp() override
    {
        ClipE2E::SetUp();
        m_xvfb = e2e::startDisplay(m_box);
        ASSERT_TRUE(m_xvfb);
        e2e::useSharedDiscoveryDaemon(m_box);
        m_box.env()["LSAN_OPTIONS"] = "suppressions=" PELRANO_E2E_DATA_DIR "/lsan_x11.supp";
        m_box.env()["PELRANO_VIEW_DUMP"] = dumpPath();
        fs::create_directories(m_box.root() + "/bin");
        const std::string opener = m_box.root() + "/bin/xdg-open";
        test::writeWholeFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + openedList() + "'\n");
        fs::permissions(opener, fs::perms::owner_all);
        m_box.env()["PATH"] = m_box.root() + "/bin:" + m_box.env()["PATH"];
    }
    void TearDown() override
    {
        ClipE2E::TearDown();
        e2e::stopDisplay(m_xvfb);
    }
    std::string openedList() const { return m_box.root() + "/opened"; }
    std::string desktopClipFolder() const { return m_box.dataFolder() + "Clipboard"; }
    std::string dumpPath() const { return m_box.root() + "/dump.txt"; }
    // What a tool printed, after it ended.
    std::string tool(const std::vector<std::string>& argv, const char* name)
    {
        Process process(argv, m_box.env(), m_box.root() + "/" + name);
        process.wait();
        return process.out();
    }

    std::unique_ptr<Process> m_xvfb;
};

TEST_F(ClipDesktopE2E, ClipsReachTheClipboardAndOnlyRealPicturesOpen)
{
    startProgram(false, true, "PelranoLab", "127.0.0.1");
    const std::string picture = m_box.root() + "/picture.jpg";
    tool({"convert", "-size", "8x8", "xc:#3060c0", "jpg:" + picture}, "convert");
    const std::string jpeg = test::readWholeFile(picture);
    ASSERT_FALSE(jpeg.empty());
    EXPECT_NE(sendItems("Phone.1234", {{"text", "", "hello desktop"}, {"jpg", "", jpeg}}).find("\"success\""),
              std::string::npos);
    EXPECT_TRUE(e2e::waitFor([&] {
        return tool({"xclip", "-selection", "clipboard", "-o"}, "xclip") == "hello desktop";
    }));
    EXPECT_TRUE(e2e::waitFor([&] { return !test::readWholeFile(openedList()).empty(); }));
    EXPECT_EQ(test::readWholeFile(openedList()), desktopClipFolder() + "/Image.jpg\n");

    // Another sender is asked first; Return accepts.
    const std::string script = "#!/bin/sh\ntouch '" + m_box.root() + "/owned'\n";
    EXPECT_NE(sendItems("Tablet.9", {{"jpg", "x.jpg", script},
                                     {"public.data", "run.desktop", "[Desktop Entry]\nExec=" + script},
                                     {"url", "", "javascript:alert(1)"}})
                  .find("\"success\""),
              std::string::npos);
    ASSERT_TRUE(e2e::waitFor([&] {
        return test::readWholeFile(m_box.desktopLog())
                   .find("Asking whether to accept a clip from Tablet.9") != std::string::npos;
    })) << test::readWholeFile(m_box.desktopLog());
    // The log line comes before the prompt shows: Return is pressed once, when the prompt is the
    // front window.
    std::string shown;
    ASSERT_TRUE(e2e::waitFor([&] {
        return e2e::windowHolding(shown = e2e::viewDump(*m_service, dumpPath()),
                                  "Do you wish to receive a clipboard transfer from \\\"Tablet.9\\\"")
            .active();
    })) << "the prompt never came to the front\n"
        << shown;
    tool({"xdotool", "key", "Return"}, "xdotool");
    // A clip being written shows as a hidden part file first, so the wait is for the final names.
    const std::vector<std::string> received{"Image.jpg", "Text.txt", "javascriptalert(1).url", "run.desktop",
                                            "x.jpg"};
    EXPECT_TRUE(e2e::waitFor([&] { return filesBelow(desktopClipFolder()) == received; }))
        << test::readWholeFile(m_box.desktopLog());
    EXPECT_NE(test::readWholeFile(m_box.desktopLog()).find("Clip accepted from Tablet.9"), std::string::npos)
        << test::readWholeFile(m_box.desktopLog());
    EXPECT_EQ(filesBelow(desktopClipFolder()), received);
    EXPECT_EQ(test::readWholeFile(openedList()), desktopClipFolder() + "/Image.jpg\n");
    EXPECT_FALSE(fs::exists(m_box.root() + "/owned"));
}

// The service's resident memory peak (VmHWM), in KiB.
long peakResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

TEST_F(ClipE2E, AThreeGigabyteItemInPartsJoinsToOneEqualFile)
{
    struct statvfs space {};
    constexpr std::uint64_t kItem = std::uint64_t{3} << 30;
    if (::statvfs(m_box.root().c_str(), &space) != 0 ||
        std::uint64_t{space.f_bavail} * space.f_frsize < 4 * kItem)
        GTEST_SKIP() << "needs 12 GiB of free disk space";
    // The item's room is given outright: the bounds sized by the disk's free room at start (a
    // sixteenth of it for one peer) would refuse it on a disk with less than 48 GiB free.
    test::writeWholeFile(stateFolder() + ServerLimits::kFileName,
                         "arriving-bytes 8589934592\narriving-bytes-per-peer 4294967296\n"
                         "arriving-bytes-per-network 4294967296\n");
    startService();
    const std::string item = m_box.root() + "/movie.bin";
    // Random bytes from OpenSSL's generator, a gigabyte a call (its largest count is below 2^31):
    // the kernel's /dev/urandom takes several times its CPU for the same bytes.
    cupslab::run("for n in 1 2 3; do openssl rand 1073741824 || exit; done > '" + item + "'");
    ASSERT_EQ(fs::file_size(item), kItem);
    const long before = peakResidentKiB(m_service->pid());
    const std::string answer =
        sendClip("--sender Phone.1234 --file '" + item + "' --type public.data --name movie.bin");
    EXPECT_NE(answer.find("\"type\": \"success\""), std::string::npos) << answer;
    ASSERT_EQ(filesBelow(clipFolder()), (std::vector<std::string>{"movie.bin"}));
    // cmp compares the two files in one pass and names the first byte that differs.
    EXPECT_EQ(cupslab::run("cmp '" + item + "' '" + clipFolder() + "/movie.bin' && echo equal"), "equal\n");
    const long peak = peakResidentKiB(m_service->pid());
    RecordProperty("peakResidentKiB", std::to_string(peak));
    // The sanitizers' shadow memory counts in the service's resident set; the growth that the
    // item caused is what stays bounded.
    EXPECT_LT(peak - before, 64 * 1024) << "before " << before << " KiB, peak " << peak << " KiB";
    fs::remove(item);
}

} // namespace
} // namespace pelrano
