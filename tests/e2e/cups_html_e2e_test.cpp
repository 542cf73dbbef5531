// Web addresses, HTML text, HTME documents and mail files rendered by the browser in its sandbox
// and printed to a real CUPS (cups_e2e.h).
#include "e2e/cups_e2e.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "printing/convert/memory_cgroup.h"
#include "support/huge_png.h"
#include "support/text_pattern.h"

namespace pelrano::e2e {
namespace {

// Web addresses, HTML text and HTME documents rendered by the browser in its sandbox, through the
// dispatcher and the HTML controller, with a private HTTP server on loopback for the addresses.
class CupsHtmlTest : public CupsDispatcherTest {
protected:
    void SetUp() override
    {
        CupsDispatcherTest::SetUp();
        if (IsSkipped())
            return;
        if (run("command -v bwrap").empty() || !fs::exists("/usr/lib/chromium/chromium"))
            GTEST_SKIP() << "bubblewrap or the browser is not installed";
        m_loop = std::make_unique<EventLoop>();
        PreviewHTMLSettings settings;
        settings.loop = m_loop.get();
        m_html = std::make_unique<PreviewHTML>(*m_preferences, settings);
    }
    void TearDown() override
    {
        m_html.reset();
        m_loop.reset();
        stopServer();
        CupsDispatcherTest::TearDown();
    }
    // The program's failures are no std::exception, which GoogleTest would name "unknown": a
    // failure raised while queueing or printing fails the case with its code and message.
    static void reportFailure(const char* step, const CException& failure)
    {
        const AppException e(failure);
        ADD_FAILURE() << step << " raised " << e.codeText.toMultiByte(65001) << ": "
                      << e.message.toMultiByte(65001);
    }
    QueueDocument* queueBytes(const std::string& bytes, const char* name, const char* format, int copies = 1)
    {
        try {
            const auto request = test::makePrintRequest("labpdf", name, format, bytes);
            request->setCopies(copies);
            QueueDocument* document = m_manager->files().queuePrintRequest(
                *m_manager->printerList().findPrinter("labpdf"), *request, 1, true, UString("alice"));
            // As the queue step does before it hands a document over.
            m_manager->files().loadDocumentData(document);
            m_manager->printerList().setDocumentState(*document, QueueStatus::printing);
            return document;
        } catch (const CException& failure) {
            reportFailure("queueing", failure);
            throw;
        }
    }
    // Prints through the HTML controller itself and serves its loop until its download ended;
    // the new job of labpdf, 0 when none came.
    int printHere(QueueDocument& document)
    {
        const int before = newestJob("labpdf");
        m_html->setupPrintOptions(document);
        m_html->print(*m_manager, document);
        waitFor([&] {
            m_loop->processStep(std::chrono::milliseconds(20));
            return !m_html->isDownloading();
        });
        const int job = newestJob("labpdf");
        return job > before ? job : 0;
    }
    // printHere for a document that must print: a failure it raises fails the case with its
    // code, its message and the log, and gives 0.
    int printMustWork(QueueDocument& document)
    {
        try {
            return printHere(document);
        } catch (const CException& failure) {
            reportFailure("printing", failure);
            ADD_FAILURE() << ::testing::PrintToString(m_logLines);
            return 0;
        }
    }
    // A static HTTP server on loopback over the folder "site"; each request it answers is a
    // line of its log. It binds port 0 and says which port it got in its first line.
    std::string startServer()
    {
        fs::create_directories(m_folder.file("site"));
        m_server = spawn({"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                          m_folder.file("site")},
                         m_folder.file("server.log"));
        static const test::TextPattern serving(R"(Serving HTTP on \S+ port (\d+))");
        test::TextMatch match;
        std::string log;
        EXPECT_TRUE(waitFor([&] {
            log = test::readWholeFile(m_folder.file("server.log"));
            match = serving.search(log);
            return !match.empty();
        })) << log;
        const std::string base = "http://127.0.0.1:" + (match.empty() ? std::string("0") : match[1]);
        EXPECT_TRUE(waitFor([&] { return !run("curl -sf " + base + "/ -o /dev/null && echo up").empty(); }));
        return base;
    }
    void stopServer()
    {
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            waitpid(m_server, nullptr, 0);
            m_server = -1;
        }
    }
    int requestsFor(const std::string& path) const
    {
        const std::string log = test::readWholeFile(m_folder.file("server.log"));
        int count = 0;
        for (std::size_t at = log.find("\"GET " + path + " "); at != std::string::npos;
             at = log.find("\"GET " + path + " ", at + 1))
            ++count;
        return count;
    }
    // The job folders left under the temporary folder.
    int jobFoldersLeft()
    {
        const std::string html = sandboxJobBase(
            std::string(m_preferences->programFolders().getTempDirectory().toMultiByte(65001)) + "/html");
        int left = 0;
        if (fs::exists(html))
            for (const auto& entry : fs::directory_iterator(html))
                left += entry.path().filename().string().rfind("job-", 0) == 0 ? 1 : 0;
        return left;
    }
    // The browser's sign for a picture it could not load, as pictures() lists it.
    static constexpr const char* kMissingPictureSign = "14x16";
    // The pictures of a PDF as pdfimages lists them: width x height each.
    static std::vector<std::string> pictures(const fs::path& pdf)
    {
        std::vector<std::string> sizes;
        std::istringstream lines(run("pdfimages -list '" + pdf.string() + "'"));
        std::string line;
        for (int n = 0; std::getline(lines, line); ++n) {
            std::istringstream fields(line);
            std::string page, num, type, width, height;
            if (n >= 2 && fields >> page >> num >> type >> width >> height && type == "image")
                sizes.push_back(width + "x" + height);
        }
        return sizes;
    }
    // The size each picture of a PDF is printed at, in points to a tenth ("75.0x37.5 pt"): its
    // pixels over its resolution on the sheet, as pdfimages lists them, so that a picture of
    // twice the pixels at twice the resolution (a srcset's "2x") prints as large as its "1x".
    static std::vector<std::string> printedSizes(const fs::path& pdf)
    {
        const auto tenths = [](const std::string& pixels, const std::string& ppi) {
            const long points = (std::stol(pixels) * 720 * 2 + std::stol(ppi)) / (2 * std::stol(ppi));
            return std::to_string(points / 10) + "." + std::to_string(points % 10);
        };
        std::vector<std::string> sizes;
        std::istringstream lines(run("pdfimages -list '" + pdf.string() + "'"));
        std::string line;
        for (int n = 0; std::getline(lines, line); ++n) {
            std::istringstream fields(line);
            std::string page, num, type, width, height, colour, comp, bpc, enc, interp, object, id, xppi,
                yppi;
            if (n >= 2 &&
                fields >> page >> num >> type >> width >> height >> colour >> comp >> bpc >> enc >> interp >>
                    object >> id >> xppi >> yppi &&
                type == "image")
                sizes.push_back(tenths(width, xppi) + "x" + tenths(height, yppi) + " pt");
        }
        return sizes;
    }
    static std::string png(int width, int height, QColor colour)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        const QByteArray bytes = test::encodeImage(image, "png");
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    static std::string htme(const std::string& page,
                            const std::vector<std::pair<std::string, std::string>>& files)
    {
        EncapsulatedHTMLDoc doc;
        doc.html = UString(page.c_str());
        for (const auto& [name, data] : files) {
            auto* file = new EmbeddedFile;
            file->name = UString(name.c_str());
            file->data.appendBytes(data.data(), static_cast<std::int64_t>(data.size()));
            doc.files.append(file);
        }
        EncapsulatedHTMLStream stream;
        stream.writeObject(doc);
        return std::string(reinterpret_cast<const char*>(stream.buffer().data()),
                           static_cast<std::size_t>(stream.buffer().length()));
    }
    // The pattern's match in the first log line that has one; empty when none has.
    test::TextMatch firstLogged(const test::TextPattern& pattern) const
    {
        for (const std::string& line : m_logLines)
            if (test::TextMatch match = pattern.search(line); !match.empty())
                return match;
        return {};
    }
    bool loggedPart(const std::string& part) const
    {
        for (const std::string& line : m_logLines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    // A page of `count` inline pictures of `side` x `side`, side x side x 4 bytes each once
    // decoded, no script: the browser keeps the decoded pictures in shared memory.
    static std::string picturePage(int count, int side)
    {
        const QByteArray png = QByteArray::fromStdString(test::hugeBlankPng(side)).toBase64();
        std::string page = "<!DOCTYPE html><html><body><p>PICTURE PAGE</p>";
        for (int i = 0; i < count; ++i)
            page += "<img style=\"width:300px\" src=\"data:image/png;base64," + png.toStdString() + "\">";
        return page + "</body></html>";
    }
    // Prints the page, which must fail with 126 at the memory bound well before the time limit,
    // and then an ordinary page, which must print.
    void pageFailsAndTheNextPrints(const std::string& page)
    {
        m_preferences->serverLimits.htmlRenderSeconds = 60;
        QueueDocument* document = queueBytes(page, "Pictures.html", "HTML");
        try {
            printHere(*document);
            ADD_FAILURE() << "the page printed";
        } catch (const AppException& e) {
            EXPECT_EQ(e.code, kErrExternalPrint);
        }
        EXPECT_TRUE(loggedPart("Rendering to PDF failed")) << ::testing::PrintToString(m_logLines);
        EXPECT_FALSE(loggedPart("SE 1 result = 28")) << "the page ran until its time limit";

        QueueDocument* next = queueBytes("<p>NEXT PAGE</p>", "next.html", "HTML");
        const int job = printMustWork(*next);
        ASSERT_GT(job, 0) << ::testing::PrintToString(m_logLines);
        EXPECT_NE(text(receivedOfJob(job)).find("NEXT PAGE"), std::string::npos);
        EXPECT_EQ(jobFoldersLeft(), 0);
    }

    std::unique_ptr<EventLoop> m_loop;
    std::unique_ptr<PreviewHTML> m_html;
    pid_t m_server = -1;
};

TEST_F(CupsHtmlTest, HtmlTextPrintsItsTextWithoutItsScriptInTheService)
{
    setServiceMode(true);
    const std::string page =
        "<!DOCTYPE html><html><head><title>t</title></head><body><h1 id=\"t\">ORIGINAL TEXT</h1>"
        "<script>document.getElementById('t').textContent='CHANGED BY SCRIPT';</script>"
        "</body></html>";
    QueueDocument* document = queueBytes(page, "Lab page.html", "HTML", 2);
    const int job = dispatch(*document);
    ASSERT_GT(job, 0) << ::testing::PrintToString(m_logLines);
    const std::string words = text(receivedOfJob(job));
    EXPECT_NE(words.find("ORIGINAL TEXT"), std::string::npos) << words;
    EXPECT_EQ(words.find("CHANGED BY SCRIPT"), std::string::npos) << "scripts of received pages stay off";
    EXPECT_NE(run("pdfinfo '" + receivedOfJob(job).string() + "'").find("(A4)"), std::string::npos)
        << "the queue's sheet";
    const JobAttributes attributes = jobAttributes(job);
    EXPECT_EQ(attributes.copies, 2);
    EXPECT_EQ(attributes.name, "Lab page.html");
    EXPECT_TRUE(loggedPart("SE 1 result = 0"));
    EXPECT_EQ(m_manager->printerList().countQueuedDocuments(), 0) << "finished";
    EXPECT_EQ(jobFoldersLeft(), 0);

    // A web address needs the desktop's user.
    const auto address = test::makePrintRequest("labpdf", "x", "URL", "http://127.0.0.1/");
    try {
        m_dispatcher->controllerFor(*address);
        ADD_FAILURE() << "a web address was taken in the service";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code, kErrServiceMode);
    }
}

TEST_F(CupsHtmlTest, HtmeDocumentsPrintWithTheirPicturesAndNothingOutsideTheirFolder)
{
    // Outside the job folder: a file of the home folder, and a link to it beside the job folders.
    test::writeWholeFile(m_home->home.path() + "/secret.txt", "HOME-SECRET-MARKER");
    const std::string temp = m_preferences->programFolders().getTempDirectory().toMultiByte(65001);
    fs::create_directories(temp + "/html");
    fs::create_symlink(m_home->home.path() + "/secret.txt", temp + "/html/link.txt");
    const std::string hostname = test::readWholeFile("/etc/hostname");
    const std::string page = "<html><body><p>HTME PAGE</p><img src=\"red.png\"><img src=\"blue.png\">"
                             "<table background=\"../../canary/p.png\"><tr><td>cell</td></tr></table>"
                             "<iframe src=\"files/inside.txt\"></iframe>"
                             "<iframe src=\"file:///etc/hostname\"></iframe>"
                             "<iframe src=\"file://" +
                             m_home->home.path() +
                             "/secret.txt\"></iframe>"
                             "<iframe src=\"file://" +
                             temp +
                             "/html/link.txt\"></iframe>"
                             "</body></html>";
    QueueDocument* document = queueBytes(htme(page, {{"red.png", png(120, 80, Qt::red)},
                                                     {"blue.png", png(60, 90, Qt::blue)},
                                                     {"red.png", png(300, 300, Qt::green)},
                                                     {"../../canary/p.png", png(10, 10, Qt::black)},
                                                     {"inside.txt", "INSIDE-MARKER"}}),
                                         "page.htme", "HTMLDOC");
    const int job = dispatch(*document);
    ASSERT_GT(job, 0) << ::testing::PrintToString(m_logLines);
    // The two pictures, once each; the frames the sandbox hides show the browser's error sign.
    const std::vector<std::string> shown = pictures(receivedOfJob(job));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "120x80"), 1) << ::testing::PrintToString(shown);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "60x90"), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "300x300"), 0) << "the first of two names wins";
    const std::string words = text(receivedOfJob(job));
    EXPECT_NE(words.find("HTME PAGE"), std::string::npos) << words;
    EXPECT_NE(words.find("INSIDE-MARKER"), std::string::npos) << "files of the job folder show: " << words;
    EXPECT_EQ(words.find("HOME-SECRET-MARKER"), std::string::npos) << words;
    if (hostname.size() > 3) {
        EXPECT_EQ(words.find(hostname.substr(0, hostname.find('\n'))), std::string::npos) << words;
    }
    EXPECT_TRUE(loggedPart("Embedded file not written, its name is no file name: ../../canary/p.png"));
    EXPECT_TRUE(loggedPart("Embedded file not written, its name came before: red.png"));
    EXPECT_FALSE(fs::exists(temp + "/canary"));
    EXPECT_EQ(jobFoldersLeft(), 0);
}

TEST_F(CupsHtmlTest, MailFilesPrintWithTheirOwnPicturesOnly)
{
    const std::string base = startServer();
    test::writeWholeFile(m_folder.file("site") + "/remote.png", png(40, 40, Qt::blue));
    PreviewHTMLSettings settings;
    settings.loop = m_loop.get();
    settings.mailPage = makeMailPrintPage;
    m_html = std::make_unique<PreviewHTML>(*m_preferences, settings);

    const std::string picture = png(64, 48, Qt::red);
    const QByteArray encoded = QByteArray(picture.data(), static_cast<qsizetype>(picture.size())).toBase64();
    const std::string mime =
        "From: Ann Lab <ann@example.test>\r\nTo: labuser@example.test\r\nSubject: Lab mail subject\r\n"
        "Date: Tue, 2 Jan 2024 08:00:00 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/related; boundary=\"r\"\r\n\r\n--r\r\nContent-Type: text/html; "
        "charset=utf-8\r\n\r\n"
        "<html><body><p>MAIL BODY TEXT</p><img src=\"cid:pic@lab\"><img src=\"" +
        base +
        "/remote.png\"><p>again</p><img src=\"cid:pic@lab\" width=\"32\" "
        "height=\"24\"></body></html>\r\n--r\r\n"
        "Content-Type: image/png\r\nContent-ID: <pic@lab>\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n" +
        encoded.toStdString() + "\r\n--r--\r\n";
    QueueDocument* document = queueBytes(mime, "Lab mail.eml", "DOC");
    const int job = printMustWork(*document);
    ASSERT_GT(job, 0) << ::testing::PrintToString(m_logLines);
    const std::string words = text(receivedOfJob(job));
    for (const char* part : {"From", "Ann Lab", "Lab mail subject", "MAIL BODY TEXT"})
        EXPECT_NE(words.find(part), std::string::npos) << part << "\n" << words;
    const std::vector<std::string> shown = pictures(receivedOfJob(job));
    // The picture, in the page once, shows in both places that name it; the remote one the
    // renderer did not fetch shows as the browser's sign of a missing picture, and nothing else
    // shows.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "64x48"), 2) << ::testing::PrintToString(shown);
    std::vector<std::string> sorted = shown;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{kMissingPictureSign, "64x48", "64x48"}));
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "40x40"), shown.end()) << ::testing::PrintToString(shown);
    EXPECT_EQ(requestsFor("/remote.png"), 0) << "the renderer has no network";

    const std::string cyrillic =
        "From: a@example.test\r\nSubject: letters\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\n"
        "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xbc\xd0\xb8\xd1\x80\r\n";
    QueueDocument* plain = queueBytes(cyrillic, "Letters.mime", "DOC");
    const int plainJob = printMustWork(*plain);
    ASSERT_GT(plainJob, 0) << ::testing::PrintToString(m_logLines);
    const std::string letters = text(receivedOfJob(plainJob));
    EXPECT_NE(letters.find("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xbc\xd0\xb8\xd1\x80"),
              std::string::npos)
        << letters;
    EXPECT_EQ(jobFoldersLeft(), 0);
}

// Each mail's pictures print as the same page with the pictures written into it as "data:"
// addresses prints them: at the sizes the mail gives them, from srcset, <picture> sources, video
// posters and inside links too.
TEST_F(CupsHtmlTest, MailPicturesPrintAtTheSizesTheMailGivesThem)
{
    PreviewHTMLSettings settings;
    settings.loop = m_loop.get();
    settings.mailPage = makeMailPrintPage;
    m_html = std::make_unique<PreviewHTML>(*m_preferences, settings);
    const std::map<std::string, std::string> images = {
        {"small@lab", png(60, 30, Qt::red)},      {"banner@lab", png(1600, 100, Qt::blue)},
        {"one@lab", png(100, 50, Qt::green)},     {"two@lab", png(200, 100, Qt::darkGreen)},
        {"fallback@lab", png(30, 30, Qt::black)}, {"source@lab", png(90, 90, Qt::magenta)},
        {"poster@lab", png(320, 180, Qt::cyan)},  {"linked@lab", png(25, 25, Qt::yellow)},
    };
    const struct {
        const char* name;
        std::string body;
        std::size_t pictures; // how many the page shows at least
    } cases[] = {
        {"alt with width and height",
         "<img src=\"cid:small@lab\" alt=\"A picture\" width=\"120\" height=\"60\">", 1},
        {"banner at the page's width",
         "<p>Text beside</p><img src=\"cid:banner@lab\" alt=\"Banner\" width=\"100%\">", 1},
        {"banner of 400", "<p>Text beside</p><img src=\"cid:banner@lab\" alt=\"Banner\" width=\"400\">", 1},
        {"srcset", "<img srcset=\"cid:one@lab 1x, cid:two@lab 2x\" alt=\"Two sizes\">", 1},
        {"picture source",
         "<picture><source srcset=\"cid:source@lab\" type=\"image/png\"><img src=\"cid:fallback@lab\" "
         "alt=\"Fallback\" width=\"60\"></picture>",
         1},
        {"video poster", "<video poster=\"cid:poster@lab\" width=\"160\" height=\"90\"></video>", 1},
        {"linked picture",
         "<a href=\"cid:linked@lab\"><img src=\"cid:linked@lab\" alt=\"Linked\" width=\"50\" "
         "height=\"50\"></a>"
         "<img src=\"cid:linked@lab\" alt=\"Again\">",
         2},
        {"style background",
         "<div style=\"background:url('cid:small@lab') no-repeat;width:200px;height:100px\">over</div>", 1},
    };
    // The printed sizes ("75.0x37.5 pt") whose width over height is one of the mail's pictures'
    // (within 3 %).
    const auto mailShaped = [&images](const std::vector<std::string>& sizes) {
        std::vector<std::string> shaped;
        for (const std::string& size : sizes) {
            // Read in the C form whatever the locale.
            double width = 0;
            double height = 0;
            const char* end = size.data() + size.size();
            const auto cross = std::from_chars(size.data(), end, width).ptr;
            if (cross == end || *cross != 'x' || std::from_chars(cross + 1, end, height).ec != std::errc())
                continue;
            for (const auto& [id, data] : images) {
                const QImage picture =
                    QImage::fromData(QByteArray(data.data(), static_cast<qsizetype>(data.size())), "PNG");
                const double ratio = static_cast<double>(picture.width()) / picture.height();
                if (height > 0 && std::abs(width / height / ratio - 1) < 0.03) {
                    shaped.push_back(size);
                    break;
                }
            }
        }
        return shaped;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string html = "<html><body>" + c.body + "</body></html>";
        std::string inlined = html;
        std::string parts;
        for (const auto& [id, data] : images) {
            const std::string encoded =
                QByteArray(data.data(), static_cast<qsizetype>(data.size())).toBase64().toStdString();
            parts += "--r\r\nContent-Type: image/png\r\nContent-ID: <" + id +
                     ">\r\nContent-Transfer-Encoding: base64\r\n\r\n" + encoded + "\r\n";
            for (std::size_t at = inlined.find("cid:" + id); at != std::string::npos;
                 at = inlined.find("cid:" + id, at))
                inlined.replace(at, 4 + id.size(), "data:image/png;base64," + encoded);
        }
        const std::string mime = "From: a@example.test\r\nSubject: pictures\r\nMIME-Version: 1.0\r\n"
                                 "Content-Type: multipart/related; boundary=\"r\"\r\n\r\n--r\r\n"
                                 "Content-Type: text/html; charset=utf-8\r\n\r\n" +
                                 html + "\r\n" + parts + "--r--\r\n";
        const int mailJob = printMustWork(*queueBytes(mime, "Pictures.mime", "DOC"));
        ASSERT_GT(mailJob, 0) << ::testing::PrintToString(m_logLines);
        const int inlinedJob = printMustWork(
            *queueBytes("<!DOCTYPE html>\n<meta charset=\"utf-8\">\n" + inlined, "Inlined.html", "HTML"));
        ASSERT_GT(inlinedJob, 0) << ::testing::PrintToString(m_logLines);
        // Only pictures of the mail's own shapes count: the browser may draw an image of its own
        // on either page (a media element's overlay while the machine is slow), which is none
        // of the mail's pictures.
        const std::vector<std::string> expected = mailShaped(printedSizes(receivedOfJob(inlinedJob)));
        EXPECT_GE(expected.size(), c.pictures) << ::testing::PrintToString(expected);
        // Every picture of the inlined page is printed at its size from the mail's page too.
        const std::vector<std::string> printed = mailShaped(printedSizes(receivedOfJob(mailJob)));
        std::vector<std::string> left = printed;
        for (const std::string& size : expected) {
            const auto found = std::find(left.begin(), left.end(), size);
            EXPECT_NE(found, left.end()) << size << " missing from " << ::testing::PrintToString(printed);
            if (found != left.end())
                left.erase(found);
        }
        // And nothing more: a picture of the mail's printed where the inlined page has none, or
        // once more than there, is one too many.
        EXPECT_TRUE(left.empty()) << "beyond the inlined page's: " << ::testing::PrintToString(left) << " of "
                                  << ::testing::PrintToString(printed);
    }
    EXPECT_EQ(jobFoldersLeft(), 0);
}

TEST_F(CupsHtmlTest, WebPagesAndPdfAddressesFromALocalServer)
{
    const std::string base = startServer();
    test::writeWholeFile(m_folder.file("site/picture.png"), png(90, 45, Qt::green));
    test::writeWholeFile(
        m_folder.file("site/index.html"),
        "<html><body><h1 id=\"t\">SERVED PAGE</h1><img src=\"picture.png\">"
        "<script>document.getElementById('t').textContent='SERVED PAGE WITH SCRIPT';</script>"
        "</body></html>");
    QueueDocument* page = queueBytes(base + "/index.html", "Served page", "URL");
    const int pageJob = printMustWork(*page);
    ASSERT_GT(pageJob, 0) << ::testing::PrintToString(m_logLines);
    EXPECT_NE(text(receivedOfJob(pageJob)).find("SERVED PAGE WITH SCRIPT"), std::string::npos)
        << "a web page renders as a browser shows it";
    EXPECT_EQ(pictures(receivedOfJob(pageJob)), (std::vector<std::string>{"90x45"}));
    EXPECT_TRUE(loggedPart("Printing URL " + base + "/index.html"));

    fs::copy_file(writeLabeledPdf("served.pdf", 2), m_folder.file("site/doc.pdf"));
    QueueDocument* download = queueBytes(base + "/doc.pdf", "Doc", "URL", 2);
    const int pdfJob = printMustWork(*download);
    ASSERT_GT(pdfJob, 0) << ::testing::PrintToString(m_logLines);
    EXPECT_EQ(requestsFor("/doc.pdf"), 1) << "fetched once, by the download alone";
    EXPECT_EQ(pageCount(run("pdfinfo '" + receivedOfJob(pdfJob).string() + "'")), 2);
    EXPECT_EQ(jobAttributes(pdfJob).copies, 2);

    // Failures leave the document in its error state and print nothing.
    test::writeWholeFile(m_folder.file("site/page.pdf"), "<html><body>not a pdf</body></html>");
    std::string big = test::readWholeFile(m_folder.file("site/doc.pdf"));
    big.resize(200000, ' ');
    test::writeWholeFile(m_folder.file("site/big.pdf"), big);
    m_preferences->serverLimits.downloadBytes = 100000;
    for (const char* path : {"/missing.pdf", "/page.pdf", "/big.pdf"}) {
        SCOPED_TRACE(path);
        QueueDocument* failing = queueBytes(base + path, "Doc", "URL");
        EXPECT_EQ(printHere(*failing), 0);
        EXPECT_EQ(failing->printStatus(), QueueStatus::error);
        m_manager->step().deleteDocument(failing);
    }
    EXPECT_EQ(jobFoldersLeft(), 0);
}

// A web address prints on the sheet of its queue's default media, as a received page does; a
// page that names its own @page size keeps it (to the browser's rounding).
TEST_F(CupsHtmlTest, WebAddressesPrintOnTheQueuesPaper)
{
    const std::string base = startServer();
    test::writeWholeFile(m_folder.file("site/plain.html"), "<html><body><p>PLAIN PAGE</p></body></html>");
    test::writeWholeFile(m_folder.file("site/sized.html"),
                         "<html><head><style>@page{size:100mm 150mm}</style></head>"
                         "<body><p>SIZED PAGE</p></body></html>");
    const std::string client = "CUPS_SERVER='" + g_cups->server + "' ";
    struct Case {
        const char* pageSize;
        const char* path;
        double width;
        double height;
    };
    for (const Case& c : {Case{"A4", "/plain.html", 595.28, 841.89}, Case{"Letter", "/plain.html", 612, 792},
                          Case{"Letter", "/sized.html", 283.46, 425.2}}) {
        SCOPED_TRACE(std::string(c.pageSize) + c.path);
        run(client + "lpadmin -p labpdf -o PageSize=" + c.pageSize);
        // The queue's description as the printing system now gives it.
        m_manager->spooler()->beginQueuePass();
        QueueDocument* page = queueBytes(base + c.path, "Served page", "URL");
        const int job = printMustWork(*page);
        ASSERT_GT(job, 0) << ::testing::PrintToString(m_logLines);
        const std::string received = run("pdfinfo '" + receivedOfJob(job).string() + "'");
        const auto [width, height] = pageSize(received);
        EXPECT_NEAR(width, c.width, 2.0) << received;
        EXPECT_NEAR(height, c.height, 2.0) << received;
    }
    run(client + "lpadmin -p labpdf -o PageSize=A4");
    m_manager->spooler()->beginQueuePass();
    EXPECT_EQ(jobFoldersLeft(), 0);
}

// A page whose renderer runs into its memory ceiling (3 KB of SVG: nested <use>, 9 levels of 10,
// which would take gigabytes) fails as out of memory as soon as that renderer dies or the tree passes
// its ceiling, not at its time limit (far longer than the test's patience here), and the next page prints.
TEST_F(CupsHtmlTest, APageOverItsMemoryCeilingEndsWhenItsRendererDies)
{
    std::string defs = "<rect id=\"l0\" width=\"1\" height=\"1\"/>";
    for (int level = 1; level <= 9; ++level) {
        defs += "<g id=\"l" + std::to_string(level) + "\">";
        for (int x = 0; x < 10; ++x)
            defs += "<use href=\"#l" + std::to_string(level - 1) + "\" x=\"" + std::to_string(x) + "\"/>";
        defs += "</g>";
    }
    const std::string bomb = "<!DOCTYPE html><html><body><svg width=\"800\" height=\"800\"><defs>" + defs +
                             "</defs><use href=\"#l9\"/></svg></body></html>";
    m_preferences->serverLimits.htmlRenderSeconds = 3600;
    QueueDocument* document = queueBytes(bomb, "Bomb.html", "HTML");
    try {
        printHere(*document);
        ADD_FAILURE() << "the page printed";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code, kErrExternalPrint);
    }
    EXPECT_TRUE(loggedPart("SE 1 result = 8")) << ::testing::PrintToString(m_logLines);
    // Which ends it first depends on the processors' pace: the renderer dying at its own ceiling
    // ("the page's renderer crashed or ran out of memory") or, without a memory cgroup, the look at
    // the whole tree's memory ("the run's processes ran out of memory").
    EXPECT_TRUE(loggedPart("ran out of memory")) << ::testing::PrintToString(m_logLines);

    QueueDocument* next = queueBytes("<p>NEXT PAGE</p>", "next.html", "HTML");
    const int job = printMustWork(*next);
    ASSERT_GT(job, 0) << ::testing::PrintToString(m_logLines);
    EXPECT_NE(text(receivedOfJob(job)).find("NEXT PAGE"), std::string::npos);
    EXPECT_EQ(jobFoldersLeft(), 0);
}

// Without a memory cgroup (none is found beside this test), the browser's shared memory is held
// in the sandbox's size-limited /dev/shm: a page of huge pictures fails there at once.
TEST_F(CupsHtmlTest, APictureBombFailsAtTheSharedMemoryBound)
{
    pageFailsAndTheNextPrints(picturePage(4, 16000));
    EXPECT_TRUE(loggedPart("of shared memory in all (no memory cgroup"))
        << ::testing::PrintToString(m_logLines);
}

// Without a memory cgroup, pages that print within the ceiling under one print too: their
// pictures, decoded in shared memory, can take more than a quarter of the ceiling (about 330 MiB
// for the one of 6000 x 6000 in a run where the browser keeps over two decoded copies of it, with
// about 430 MiB of private memory in all its processes), and the two together stay within it.
TEST_F(CupsHtmlTest, PicturePagesWithinTheCeilingPrintWithoutAMemoryCgroup)
{
    m_preferences->serverLimits.htmlRenderSeconds = 60;
    struct Case {
        int count;
        int side;
    };
    for (const Case& c : {Case{1, 6000}, Case{3, 4000}}) {
        SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.side));
        m_logLines.clear();
        QueueDocument* document = queueBytes(picturePage(c.count, c.side), "Pictures.html", "HTML");
        int job = 0;
        try {
            job = printHere(*document);
        } catch (const AppException& e) {
            ADD_FAILURE() << e.code << " " << ::testing::PrintToString(m_logLines);
            continue;
        }
        ASSERT_GT(job, 0) << ::testing::PrintToString(m_logLines);
        EXPECT_NE(text(receivedOfJob(job)).find("PICTURE PAGE"), std::string::npos);
        EXPECT_TRUE(loggedPart("1024 MiB of shared memory in all (no memory cgroup"))
            << ::testing::PrintToString(m_logLines);
        EXPECT_TRUE(loggedPart("Converter memory: peak ")) << ::testing::PrintToString(m_logLines);
        EXPECT_FALSE(loggedPart("ran out of memory")) << ::testing::PrintToString(m_logLines);
    }
    EXPECT_EQ(jobFoldersLeft(), 0);
}

// Without a memory cgroup, shared and private memory are held to the ceiling together. A page of
// one 6000 x 6000 picture is printed first under a wide ceiling, for the private memory its browser
// takes on this system. What it holds in shared memory varies from one print to the next (one
// decoded copy of the picture, 137 MiB, in some runs, over two in others), so the ceiling is set
// above that private memory by a third of one copy: every print of the page passes it with both
// together. It fails as out of memory while neither alone has passed the ceiling, and the next page
// prints.
TEST_F(CupsHtmlTest, APageOverTheCeilingInSharedAndPrivateMemoryTogetherFailsWithoutAMemoryCgroup)
{
    constexpr int kSide = 6000;
    constexpr std::int64_t kDecodedMiB = (std::int64_t{kSide} * kSide * 4) >> 20;
    m_preferences->serverLimits.htmlRenderSeconds = 60;
    m_preferences->serverLimits.htmlRenderBytes = std::int64_t{2048} << 20;
    const std::string page = picturePage(1, kSide);
    ASSERT_GT(printMustWork(*queueBytes(page, "Pictures.html", "HTML")), 0)
        << ::testing::PrintToString(m_logLines);
    // The run's peak: its ceiling, private and shared memory, and whether it was ended there.
    static const test::TextPattern peak(R"(Converter memory: peak \d+ MiB of (\d+) MiB \(private (\d+) MiB, )"
                                        R"(shared (\d+) MiB in /dev/shm\)(, ran out of memory)?)");
    const test::TextMatch wide = firstLogged(peak);
    ASSERT_FALSE(wide.empty()) << ::testing::PrintToString(m_logLines);
    ASSERT_EQ(wide[1], "2048");
    ASSERT_FALSE(wide.matched(4)) << "the page passed the wide ceiling";
    const std::int64_t privateMiB = std::stoll(wide[2]);
    const std::int64_t sharedMiB = std::stoll(wide[3]);
    ASSERT_GE(sharedMiB, kDecodedMiB) << "the decoded picture is in shared memory";
    const std::int64_t ceilingMiB = privateMiB + kDecodedMiB / 3;
    SCOPED_TRACE("private " + std::to_string(privateMiB) + " MiB, shared " + std::to_string(sharedMiB) +
                 " MiB at the wide ceiling's peak; now a ceiling of " + std::to_string(ceilingMiB) + " MiB");
    ASSERT_LT(sharedMiB, ceilingMiB) << "the shared memory alone would pass the ceiling";

    m_logLines.clear();
    m_preferences->serverLimits.htmlRenderBytes = ceilingMiB << 20;
    pageFailsAndTheNextPrints(page);
    const std::string ceiling = std::to_string(ceilingMiB) + " MiB";
    EXPECT_TRUE(loggedPart(ceiling + " of both in all its processes together"))
        << ::testing::PrintToString(m_logLines);
    EXPECT_TRUE(loggedPart("SE 1 result = 8")) << ::testing::PrintToString(m_logLines);
    EXPECT_TRUE(loggedPart("ran out of memory: they passed their ceiling together"))
        << ::testing::PrintToString(m_logLines);
    const test::TextMatch end = firstLogged(peak);
    ASSERT_FALSE(end.empty()) << ::testing::PrintToString(m_logLines);
    EXPECT_TRUE(end.matched(4)) << ::testing::PrintToString(m_logLines);
    EXPECT_EQ(std::stoll(end[1]), ceilingMiB);
    EXPECT_LE(std::stoll(end[2]), ceilingMiB) << "private memory alone passed the ceiling";
    EXPECT_LE(std::stoll(end[3]), ceilingMiB) << "shared memory alone passed the ceiling";
}

// Where the system gives a memory cgroup, the whole browser is held to the ceiling by what the
// kernel counts for it, shared memory included.
TEST_F(CupsHtmlTest, APictureBombFailsAtTheCeilingOfItsMemoryCgroup)
{
    if (!converterCgroupPlace())
        GTEST_SKIP() << "the system gives no memory cgroup";
    PreviewHTMLSettings settings;
    settings.loop = m_loop.get();
    settings.renderer.cgroupEnter = PELRANO_CGROUP_ENTER;
    m_html = std::make_unique<PreviewHTML>(*m_preferences, settings);
    pageFailsAndTheNextPrints(picturePage(4, 16000));
    EXPECT_TRUE(loggedPart("Converter memory bound: memory cgroup v"))
        << ::testing::PrintToString(m_logLines);
    static const test::TextPattern peak(
        R"(Converter memory: peak (\d+) MiB of (\d+) MiB, ran out of memory)");
    bool seen = false;
    for (const std::string& line : m_logLines) {
        const test::TextMatch match = peak.search(line);
        if (!match.empty()) {
            seen = true;
            EXPECT_LE(std::stoll(match[1]), std::stoll(match[2])) << line;
        }
    }
    EXPECT_TRUE(seen) << ::testing::PrintToString(m_logLines);
}

TEST_F(CupsHtmlTest, ManualPrintingAndAHungRenderer)
{
    // The desktop's opener: a handler in the private XDG data folder that keeps what it opens.
    const std::string applications = m_home->home.path() + "/data/applications";
    fs::create_directories(applications);
    const std::string opened = m_folder.file("opened.pdf");
    test::writeWholeFile(m_folder.file("opener.sh"), "#!/bin/sh\ncp \"$1\" '" + opened + "'\n");
    chmod(m_folder.file("opener.sh").c_str(), 0755);
    test::writeWholeFile(applications + "/pelrano-test-open.desktop",
                         "[Desktop Entry]\nType=Application\nName=Opener\nExec=" +
                             m_folder.file("opener.sh") + " %f\nMimeType=application/pdf;\n");
    test::writeWholeFile(applications + "/mimeapps.list",
                         "[Default Applications]\napplication/pdf=pelrano-test-open.desktop\n");
    const test::ScopedEnv display("DISPLAY", ":99");

    m_preferences->setFlag(PreferencesFlag::printExtManual, 1);
    QueueDocument* document = queueBytes("<p>MANUAL PAGE</p>", "manual.html", "HTML");
    const int before = newestJob("labpdf");
    m_html->setupPrintOptions(*document);
    m_html->print(*m_manager, *document);
    EXPECT_EQ(document->printStatus(), QueueStatus::manual);
    document->releasedFromManual = 1;
    m_manager->files().loadDocumentData(document);
    m_html->setupPrintOptions(*document);
    m_html->print(*m_manager, *document);
    ASSERT_TRUE(waitFor([&] { return fs::exists(opened) && fs::file_size(opened) > 0; }));
    EXPECT_EQ(test::readWholeFile(opened).rfind("%PDF-", 0), 0U);
    EXPECT_NE(text(opened).find("MANUAL PAGE"), std::string::npos);
    EXPECT_EQ(newestJob("labpdf"), before) << "opened, not printed";
    m_preferences->setFlag(PreferencesFlag::printExtManual, 0);

    // A page whose server never answers: the renderer is stopped at its time limit.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_preferences->serverLimits.htmlRenderSeconds = 3;
    QueueDocument* hung =
        queueBytes("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/slow", "Slow", "URL");
    try {
        printHere(*hung);
        ADD_FAILURE() << "the hung page printed";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code, kErrExternalPrint);
    }
    close(listener);
    // The job ended because the renderer ran over its time and was stopped: the result of a
    // renderer that timed out, not of one that failed or finished by itself.
    EXPECT_TRUE(loggedPart("SE 1 result = 28"));
    // The killed renderer's processes are gone once the kernel has reaped them.
    EXPECT_TRUE(cupslab::waitFor([&] { return run("pgrep -f 'html/jo[b]-'").empty(); }))
        << "nothing of the renderer is left";
    EXPECT_EQ(jobFoldersLeft(), 0);
}

} // namespace
} // namespace pelrano::e2e
