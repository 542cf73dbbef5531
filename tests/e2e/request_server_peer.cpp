// The print server's listener, request connections and request manager on 127.0.0.1, over a
// test print queue that keeps its documents as files, for the reference client's conversation
// tests while the program's own composition is not there yet.
//
//   request_server_peer --printed FILE [--printers A,B,...] [--needs-auth NAME] [--hidden NAME]
//                       [--user NAME:PASSWORD] [--password TEXT] [--limit N] [--versions FILE]
//
// Writes "port <n>" on a line of its own once it listens, then serves until its standard input
// ends. Every document it "prints" (its batch completed and queued) is appended to the printed
// file as one line: printer, file name, user name, byte count and the MD5 hex of the bytes,
// separated by TABs.
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/crypto/digest.h"
#include "core/system/logger.h"
#include "core/time/date_time.h"
#include "net/sockets/connection_clock.h"
#include "platform/event_loop.h"
#include "server/admission/awaiting_authorisation.h"
#include "server/requests/listener.h"
#include "server/requests/print_queue_access.h"
#include "server/requests/version_gate.h"
#include "server/support/fake_print_queue.h"
#include "settings/preferences.h"
#include "settings/printer_settings.h"
#include "settings/user_access.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) {
        if (!part.empty())
            parts.push_back(part);
    }
    return parts;
}

class StderrLogger : public Logger {
public:
    void log(const UString& text) override { std::fprintf(stderr, "%s\n", text.toMultiByte(kCodePageUTF8)); }
};

bool inputEnded()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 0) <= 0)
        return false;
    char byte = 0;
    return ::read(STDIN_FILENO, &byte, 1) <= 0;
}

int run(int argc, char** argv)
{
    std::string printedPath;
    std::vector<std::string> printers = {"Office"};
    std::vector<std::string> needsAuth;
    std::vector<std::string> hidden;
    std::vector<std::string> users;
    std::string password;
    std::string versionsPath;
    std::int32_t limit = TCPIPServer::kDefaultConnectionLimit;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--printed")
            printedPath = value;
        else if (option == "--printers")
            printers = split(value, ',');
        else if (option == "--needs-auth")
            needsAuth.push_back(value);
        else if (option == "--hidden")
            hidden.push_back(value);
        else if (option == "--user")
            users.push_back(value);
        else if (option == "--password")
            password = value;
        else if (option == "--limit")
            limit = std::stoi(value);
        else if (option == "--versions")
            versionsPath = value;
    }

    EventLoop loop;
    StderrLogger logger;
    Preferences settings;
    settings.serverName = "Pelrano test server";
    settings.password = password.c_str();
    settings.authorisationType = Preferences::kAuthoriseUserList;
    // The client-app version rules, in place of the built-in ones.
    if (!versionsPath.empty())
        settings.clientAppVersionList.assign(test::readWholeFile(versionsPath).c_str(), kCodePageUTF8);
    for (const std::string& name : needsAuth)
        settings.getPrinterSettings(name.c_str())->setFlag(PrinterSettings::kNeedsAuthentication, 1);
    for (const std::string& name : hidden)
        settings.getPrinterSettings(name.c_str())->setFlag(PrinterSettings::kHidden, 1);
    for (const std::string& user : users) {
        const std::size_t colon = user.find(':');
        settings.userList.append(
            new UserAccess(user.substr(0, colon).c_str(), user.substr(colon + 1).c_str()));
    }
    auto jpeg = std::make_unique<FormatAttributes>();
    jpeg->name = "JPEG";
    auto copies = std::make_unique<FormatAttribute>("attrOption");
    copies->name = "Copies";
    copies->options = {UString("1"), UString("2")};
    jpeg->attributes.push_back(std::move(copies));
    auto range = std::make_unique<FormatAttribute>("attrNumber");
    range->name = "Page range from";
    jpeg->attributes.push_back(std::move(range));
    settings.getFormatAttributesList().push_back(std::move(jpeg));

    const test::TempFolder folder;
    const std::string dir = folder.dir();
    auto counter = std::make_shared<std::int32_t>(0);
    TempFileOpener opener = [dir, counter](DataFileSource& source) {
        const std::string path = dir + "tmp-" + std::to_string(++*counter) + ".txt";
        source.open(UString(path.c_str()), 1, true, true);
    };
    testing::FakePrintQueue queue(dir, opener);
    queue.printers = printers;
    queue.onPrinted = [&printedPath](const testing::FakePrintQueue::Printed& document) {
        MD5Bytes digest{};
        MD5Digest(digest, document.body.data(), static_cast<std::int64_t>(document.body.size()));
        UString hex;
        md5DigestToHex(hex, digest);
        std::ofstream out(printedPath, std::ios::app);
        out << document.printer << '\t' << document.filename << '\t' << document.userName << '\t'
            << document.body.size() << '\t' << hex.toMultiByte(kCodePageUTF8) << '\n';
    };
    AwaitingAuthorisation awaiting([] { return static_cast<double>(nowMillis()) / 1000.0; });
    Versions versions({[&settings] { return settings.clientAppVersionList; },
                       [&settings] { return settings.flags; },
                       [&settings] { return settings.daysSinceInstall(); },
                       {}},
                      {});
    RequestServices services{settings, queue, awaiting, &versions, opener, {}};

    settings.serverLimits.connections = limit;
    Listener listener(loop, &logger, services, nullptr);
    listener.setListenAddress(0x7F000001);
    listener.startListen(0);
    std::printf("port %d\n", listener.listeningPort());
    std::fflush(stdout);
    while (!inputEnded())
        loop.processStep(std::chrono::milliseconds(20));
    return 0;
}

} // namespace
} // namespace pelrano

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return pelrano::run(argc, argv);
}
