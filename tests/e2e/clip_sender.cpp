// The program's client side as a command: sends one clip (or one print) with the request queue
// to each target in turn and reports what its listener and alerts were told.
//
//   e2e_clip_sender --to HOST:PORT [--to HOST:PORT ...] --sender NAME [--password TEXT]
//                   [--timeout SECONDS] [--text TEXT] [--file TYPE NAME PATH ...]
//                   [--print PRINTER PATH]
//
// Per target, on standard output: "response <type>" for each successful reply, "alert <text>"
// for each alert (line breaks as "\n"), "printers <count> <server name>" after a printer list,
// then "finished <succeeded> <reached>". Exit status 0 once every target's queue has finished.
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes/data_file_source.h"
#include "core/system/logger.h"
#include "core/text/code_page.h"
#include "platform/event_loop.h"
#include "server/client/pelrano_server.h"
#include "server/client/ui_response_manager.h"
#include "server/clips/clip_item.h"
#include "server/clips/send_clip_request.h"
#include "server/wire/print_request.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

// One --file option. The name goes with the item and may be empty, while the path is only used to
// open the file here.
struct FileItem {
    std::string type;
    std::string name;
    std::string path;
};

// The members' initial values stand for options that were not given. A non-empty printer selects a
// print, and the sender, texts and files are then ignored.
struct Options {
    std::vector<std::pair<std::string, int>> targets;
    std::string sender = "Pelrano sender";
    std::string password;
    int timeout = 60;
    std::vector<std::string> texts;
    std::vector<FileItem> files;
    std::string printer;
    std::string printFile;
};

// Keeps an alert on one line of the report: a line feed becomes a backslash and an n, and a
// carriage return is dropped, so "a\r\nb" prints as a\nb. Backslashes already in the text are not
// doubled.
std::string oneLine(const UString& text)
{
    std::string line;
    for (const char c : std::string(text.toMultiByte(kCodePageUTF8))) {
        if (c == '\n')
            line += "\\n";
        else if (c != '\r')
            line += c;
    }
    return line;
}

class PrintingListener : public ServerConnectionListener {
public:
    bool allowsStatusDialog() override { return false; }
    void finished(bool succeeded, bool reachedServer) override
    {
        // The two numbers vary separately: a refused password gives "finished 0 1", a refused
        // connection "finished 0 0".
        std::printf("finished %d %d\n", succeeded ? 1 : 0, reachedServer ? 1 : 0);
        // Standard output to a pipe or file is buffered in blocks, so without the flush a later
        // crash would lose the lines already reported.
        std::fflush(stdout);
        done = true;
    }
    void responseReceived(EnvelopeCore& response, UIResponseManager&) override
    {
        std::printf("response %s\n", response.getType().toMultiByte(kCodePageUTF8));
        std::fflush(stdout);
    }
    // Ends the wait in run(). Each target has a new listener, so it starts false again.
    bool done = false;
};

// Called once per target, so every queue gets a request of its own with its files opened anew.
std::unique_ptr<RequestEnvelope> makeRequest(const Options& options)
{
    if (!options.printer.empty()) {
        auto print = std::make_unique<PrintRequest>();
        print->setPrinterName(UString(options.printer.c_str()));
        print->setFormat("PDF");
        print->setFilename("document.pdf");
        DataFileSource file;
        file.open(UString(options.printFile.c_str()), 0, false, true);
        print->setBodyData(file);
        return print;
    }
    auto clip = std::make_unique<SendClipboardRequest>();
    clip->setName(UString(options.sender.c_str()));
    ClipboardData data;
    // Texts come before files in the clip, whatever their order on the command line.
    for (const std::string& text : options.texts) {
        auto* item = data.add(new ClipboardItem("text"));
        item->getData().appendBytes(text.data(), static_cast<std::int64_t>(text.size()));
    }
    // A file is opened once (the file layer refuses a second open), whatever items name it.
    std::map<std::string, std::unique_ptr<DataFileSource>> sources;
    for (const FileItem& file : options.files) {
        // A path seen for the first time gets an empty pointer in the map, and the reference lets
        // the open below fill that entry. With two --file options on one path, the second finds
        // the source open and only adds its own item.
        std::unique_ptr<DataFileSource>& source = sources[file.path];
        if (!source) {
            source = std::make_unique<DataFileSource>();
            source->open(UString(file.path.c_str()), 0, false, true);
        }
        auto* item = data.add(new ClipboardItem(file.type.c_str()));
        item->name = UString(file.name.c_str());
        item->addRange(*source, 0, source->length());
    }
    clip->setClipboardData(data);
    return clip;
}

// False for an unknown option, a target without a colon, or no target at all.
bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Moves i onto the value, so the loop's own step then passes it. An option at the very end
        // gets an empty string: a last "--text" adds one empty text.
        const auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (argument == "--to") {
            const std::string target = next();
            // The last colon splits the target, so a host may hold colons itself: "::1:631" gives
            // host "::1" and port 631.
            const std::size_t colon = target.rfind(':');
            if (colon == std::string::npos)
                return false;
            options.targets.emplace_back(target.substr(0, colon), std::stoi(target.substr(colon + 1)));
        } else if (argument == "--sender") {
            options.sender = next();
        } else if (argument == "--password") {
            options.password = next();
        } else if (argument == "--timeout") {
            options.timeout = std::stoi(next());
        } else if (argument == "--text") {
            options.texts.push_back(next());
        } else if (argument == "--file") {
            FileItem file;
            // Separate statements keep the order type, name, path. As arguments of one function
            // call, the three reads could run in any order.
            file.type = next();
            file.name = next();
            file.path = next();
            options.files.push_back(file);
        } else if (argument == "--print") {
            // A repeated --print replaces the earlier one, and an empty printer name leaves
            // makeRequest building a clip.
            options.printer = next();
            options.printFile = next();
        } else {
            return false;
        }
    }
    return !options.targets.empty();
}

int run(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: see clip_sender.cpp\n");
        return 2;
    }
    QCoreApplication application(argc, argv);
    EventLoop loop;
    test::TempFolder temporary;
    const std::string folder = temporary.dir();
    // Shared by all copies of the opener, so numbering goes on from target to target (send-1.tmp,
    // send-2.tmp) and no name is used twice in the folder.
    auto counter = std::make_shared<int>(0);
    const TempFileOpener opener = [folder, counter](DataFileSource& source) {
        const std::string path = folder + "send-" + std::to_string(++*counter) + ".tmp";
        source.open(UString(path.c_str()), 1, true, true);
    };
    for (const auto& [host, port] : options.targets) {
        // The queue is given this listener's address, and the wait below keeps it in scope until
        // finished() has been called.
        PrintingListener listener;
        ClientExchangeServices services(loop, opener);
        services.timeoutSeconds = options.timeout;
        services.alert = [](const UString& text) {
            std::printf("alert %s\n", oneLine(text).c_str());
            std::fflush(stdout);
        };
        auto server = std::make_shared<PelranoServer>(UString(host.c_str()), port, UString(), nullptr);
        if (!options.password.empty())
            server->setToken(UString(options.password.c_str()), true);
        // The timeout and the alert handler have to be set before this line, because services is
        // moved from here.
        auto* queue = new UIResponseManager(std::move(services), &listener, true);
        queue->queueAndStart(makeRequest(options), server);
        // Only finished() ends this wait, so the targets are served strictly one after another.
        while (!listener.done)
            loop.processStep(std::chrono::milliseconds(200));
        // Read after the queue has finished, through the pointer kept here, so this line follows
        // "finished". File types alone are enough to print it, and the count can then be 0.
        if (server->getPrinterCount() > 0 || !server->getExternalFileTypes().empty())
            std::printf("printers %d %s\n", server->getPrinterCount(), oneLine(server->getPath()).c_str());
        std::fflush(stdout);
    }
    return 0;
}

} // namespace
} // namespace pelrano

int main(int argc, char** argv)
{
    return pelrano::run(argc, argv);
}
