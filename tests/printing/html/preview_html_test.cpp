// The HTML controller with a stand-in for the sandbox (its page renders to a small PDF at once)
// and, for PDF addresses, a peer on loopback that the test answers by hand.
#include "printing/html/preview_html.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/bytes/unique_fd.h"
#include "core/text/app_exception.h"
#include "platform/event_loop.h"
#include "platform/support/loop_helpers.h"
#include "printing/convert/sandbox.h"
#include "printing/printer.h"
#include "printing/queue_document.h"
#include "printing/support/print_request_builder.h"
#include "printing/support/printing_fixture.h"
#include "printing/support/sandbox_guard.h"
#include "printing/support/stepping_wait.h"
#include "settings/program_folders.h"
#include "tests/framework/qt_test_application.h"

namespace pelrano {
namespace {

class PreviewHTMLTest : public test::PrintingFixture {
protected:
    PreviewHTMLTest()
    {
        test::ensureApplication();
        loop = std::make_unique<EventLoop>();
        spooler.add("Office");
        manager().printerList().addPrinter(new Printer("Office"));
        PreviewHTMLSettings settings;
        settings.renderer.sandbox = test::fakeSandbox();
        settings.renderer.browser = "/bin/sh";
        settings.loop = loop.get();
        settings.wait = &wait;
        html = std::make_unique<PreviewHTML>(*preferences, settings);
    }
    ~PreviewHTMLTest() override
    {
        html.reset();
        loop.reset();
    }

    // A document of the queue as the queue step hands it over: data loaded, printing.
    QueueDocument* queue(const std::string& bytes, const char* name, const char* format, int copies = 1)
    {
        const auto request = test::makePrintRequest("Office", name, format, bytes);
        request->setCopies(copies);
        QueueDocument* document = manager().files().queuePrintRequest(
            *manager().printerList().findPrinter("Office"), *request, 1, true, "ann");
        manager().files().loadDocumentData(document);
        manager().printerList().setDocumentState(*document, QueueStatus::printing);
        return document;
    }
    void print(QueueDocument& document)
    {
        html->setupPrintOptions(document);
        html->print(manager(), document);
    }
    int jobFoldersLeft()
    {
        const std::filesystem::path folder = sandboxJobBase(
            std::string(preferences->programFolders().getTempDirectory().toMultiByte(65001)) + "/html");
        int left = 0;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            left += entry.path().filename().string().rfind("job-", 0) == 0 ? 1 : 0;
        return left;
    }

    // A listening socket on loopback that the test answers by hand.
    struct Peer {
        Peer()
        {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
            ::listen(listener.get(), 4);
            socklen_t length = sizeof address;
            ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
            port = ntohs(address.sin_port);
        }
        UniqueFd listener{::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
        UniqueFd connection;
        int port = 0;
    };
    // Accepts the download's connection and reads its request, serving the loop meanwhile.
    std::string acceptRequest(Peer& peer)
    {
        std::string request;
        const bool read = test::stepUntil(*loop, [&] {
            if (!peer.connection.valid())
                peer.connection = UniqueFd(::accept4(peer.listener.get(), nullptr, nullptr, SOCK_NONBLOCK));
            char buffer[1024];
            const ssize_t n =
                peer.connection.valid() ? ::recv(peer.connection.get(), buffer, sizeof buffer, 0) : -1;
            if (n > 0)
                request.append(buffer, static_cast<std::size_t>(n));
            return request.find("\r\n\r\n") != std::string::npos;
        });
        EXPECT_TRUE(read);
        return request;
    }
    void answer(Peer& peer, const std::string& reply)
    {
        ::send(peer.connection.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
        peer.connection.reset();
        EXPECT_TRUE(test::stepUntil(*loop, [&] { return !html->isDownloading(); }));
    }

    std::unique_ptr<EventLoop> loop;
    test::SteppingWait wait;
    std::unique_ptr<PreviewHTML> html;
};

TEST_F(PreviewHTMLTest, RenderedPagesGoAsOneJobAndTheirFolderGoesWithThem)
{
    const test::ScopedEnv mode("FAKE_SANDBOX", "render");
    QueueDocument* page = queue("<p>text</p>", "page.html", "HTML", 3);
    print(*page);
    ASSERT_EQ(spooler.jobs.size(), 1U);
    EXPECT_EQ(spooler.jobs[0].copies, 3);
    EXPECT_EQ(spooler.jobs[0].jobName.toMultiByte(65001), std::string("page.html"));
    EXPECT_EQ(spooler.jobs[0].printScaling, QStringLiteral("fit"));
    EXPECT_TRUE(logged("SE 1 result = 0"));
    EXPECT_EQ(manager().printerList().countQueuedDocuments(), 0) << "finished";
    EXPECT_EQ(jobFoldersLeft(), 0);
}

TEST_F(PreviewHTMLTest, FailuresRaiseTheirCodeAndLeaveNoFolder)
{
    struct Case {
        const char* sandboxMode;
        const char* format;
        const char* name;
        std::string bytes;
        std::int32_t code;
        const char* logged;
    };
    const Case cases[] = {
        {"refuse", "HTML", "page.html", "<p>x</p>", kErrExternalPrint, "SE 1 result = 29"},
        {"crash", "HTML", "page.html", "<p>x</p>", kErrExternalPrint, "SE 1 result = 8"},
        {"render", "HTMLDOC", "page.htme", "not an HTME document", kErrInvalidVersion, nullptr},
        {"render", "DOC", "mail.eml", "From: a\r\n\r\nbody", kErrExternalPrint, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ScopedEnv mode("FAKE_SANDBOX", c.sandboxMode);
        QueueDocument* document = queue(c.bytes, c.name, c.format);
        try {
            print(*document);
            ADD_FAILURE() << "printed";
        } catch (const AppException& e) {
            EXPECT_EQ(e.codeText.toLong(), c.code) << e.message.toMultiByte(65001);
        }
        if (c.logged != nullptr) {
            EXPECT_TRUE(logged(c.logged));
        }
        EXPECT_TRUE(spooler.jobs.empty());
        EXPECT_EQ(jobFoldersLeft(), 0);
        manager().step().deleteDocument(document);
    }
}

TEST_F(PreviewHTMLTest, MailFilesPrintAsThePageMakerMakesThem)
{
    std::vector<std::string> made;
    PreviewHTMLSettings settings;
    settings.renderer.sandbox = test::fakeSandbox();
    settings.renderer.browser = "/bin/sh";
    settings.loop = loop.get();
    settings.wait = &wait;
    std::int64_t budget = 0;
    // The page names the files the mail's first line asks for ("files:" and names split by ",").
    settings.mailPage = [&made, &budget](const std::string& mime, bool withHeaders, MailPage& page,
                                         std::int64_t maxPageBytes) {
        made.push_back((withHeaders ? "headers:" : "bare:") + mime);
        budget = maxPageBytes;
        page.html = "<p>mail</p>";
        if (mime.rfind("files:", 0) == 0) {
            std::istringstream names(mime.substr(6, mime.find('\r') - 6));
            for (std::string name; std::getline(names, name, ',');) {
                MailPageFile file{name, DataBuffer()};
                file.data.appendBytes("PNG", 3);
                page.files.push_back(std::move(file));
            }
        }
        return mime.find("undecodable") == std::string::npos;
    };
    html = std::make_unique<PreviewHTML>(*preferences, settings);
    const test::ScopedEnv mode("FAKE_SANDBOX", "render");
    const struct {
        const char* name;
        const char* bytes;
        const char* made;
        std::int32_t code; // 0: printed
    } cases[] = {
        {"mail.mime", "From: a\r\n\r\nbody", "bare:From: a\r\n\r\nbody", 0},
        {"MAIL.EML", "From: b\r\n\r\nbody", "headers:From: b\r\n\r\nbody", 0},
        {"broken.eml", "undecodable", "headers:undecodable", kErrUnknownTag},
        {"pictures.mime", "files:pelrano-cid-0.png,pelrano-cid-1.bin\r\n",
         "bare:files:pelrano-cid-0.png,pelrano-cid-1.bin\r\n", 0},
        // A name that is no single file name, or one the job folder already holds, is never written.
        {"outside.mime", "files:../outside.png\r\n", "bare:files:../outside.png\r\n", kErrFileSave},
        {"page.mime", "files:page.html\r\n", "bare:files:page.html\r\n", kErrFileSave},
        {"twice.mime", "files:p.png,p.png\r\n", "bare:files:p.png,p.png\r\n", kErrFileSave},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        made.clear();
        spooler.jobs.clear();
        QueueDocument* document = queue(row.bytes, row.name, "DOC");
        try {
            print(*document);
            EXPECT_EQ(row.code, 0) << "printed";
            EXPECT_EQ(spooler.jobs.size(), 1U);
        } catch (const AppException& e) {
            EXPECT_EQ(e.codeText.toLong(), row.code);
            EXPECT_EQ(
                e.message.toMultiByte(65001),
                std::string(row.code == kErrFileSave ? "Error writing to file" : "Error decoding MIME file"));
            EXPECT_TRUE(spooler.jobs.empty());
            manager().step().deleteDocument(document);
        }
        EXPECT_EQ(made, std::vector<std::string>{row.made});
        // The page is bounded by the renderer's memory.
        EXPECT_EQ(budget, preferences->serverLimits.htmlRenderBytes);
        EXPECT_EQ(jobFoldersLeft(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(
        sandboxJobBase(std::string(preferences->programFolders().getTempDirectory().toMultiByte(65001)) +
                       "/html") +
        "/outside.png"));
}

TEST_F(PreviewHTMLTest, PdfAddressesDownloadForTheirOwnDocument)
{
    const std::string pdf = "%PDF-1.4\n% downloaded\n";
    const std::string ok =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(pdf.size()) + "\r\n\r\n" + pdf;
    Peer peer;
    const std::string address = "127.0.0.1:" + std::to_string(peer.port) + "/doc.PDF";

    QueueDocument* document = queue(address, "Doc", "URL", 2);
    print(*document);
    EXPECT_TRUE(html->isDownloading());
    EXPECT_EQ(acceptRequest(peer).rfind("GET /doc.PDF HTTP/1.1\r\n", 0), 0U);
    answer(peer, ok);
    ASSERT_EQ(spooler.jobs.size(), 1U);
    EXPECT_EQ(spooler.jobs[0].copies, 2);
    EXPECT_EQ(manager().printerList().countQueuedDocuments(), 0);

    // An answer that is no PDF, or no success, fails the document and prints nothing.
    for (const std::string& reply :
         {std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n%PDF-1.4\n"),
          std::string("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n<html>")}) {
        QueueDocument* failing = queue(address, "Doc", "URL");
        print(*failing);
        acceptRequest(peer);
        answer(peer, reply);
        EXPECT_EQ(failing->printStatus(), QueueStatus::error);
        manager().step().deleteDocument(failing);
    }

    // The document is deleted while its download runs: the late answer is dropped.
    QueueDocument* deleted = queue(address, "Doc", "URL");
    print(*deleted);
    acceptRequest(peer);
    manager().step().deleteDocument(deleted);
    answer(peer, ok);
    EXPECT_EQ(spooler.jobs.size(), 1U);
    EXPECT_EQ(jobFoldersLeft(), 0);
}

} // namespace
} // namespace pelrano
