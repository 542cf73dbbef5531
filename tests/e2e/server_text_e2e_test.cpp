// The running print server's text and contacts, which the program draws itself: text in its
// code page and line ends, page counts, contact cards and lists, and templates.
#include "e2e/server_e2e.h"
#include "printing/support/numbered_words.h"

namespace pelrano::e2e {
namespace {

// --- Text and contacts, drawn by the program itself ------------------------------------------------

class TextContactE2E : public ServicePortE2E {
protected:
    void setUpCase() override
    {
        writeSettings(true, m_port);
        m_service = startService();
    }
    void TearDown() override
    {
        if (m_service)
            stopCleanly(*m_service);
        if (m_guardedPrinter)
            cupslab::run("lpadmin -x Guarded");
    }
    std::string file(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_box.root() + "/" + name;
        test::writeWholeFile(path, bytes);
        return path;
    }
    // The plan's requests over one conversation, each {name, format, file, pnx, options}.
    struct Planned {
        std::string name;
        const char* format;
        std::string path;
        int pnx;
        std::string option;
        const char* printer = "labpdf";
    };
    std::string sendPlan(const std::vector<Planned>& requests)
    {
        std::string json = "[";
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const Planned& r = requests[i];
            json += (i > 0 ? "," : "") + std::string("{\"connection\":0,\"printer\":") + jsonText(r.printer) +
                    ",\"file\":" + jsonText(r.path) + ",\"format\":" + jsonText(r.format) +
                    ",\"name\":" + jsonText(r.name) + ",\"pnx\":" + std::to_string(r.pnx);
            if (!r.option.empty()) {
                const std::size_t equals = r.option.find('=');
                json += ",\"options\":[[" + jsonText(r.option.substr(0, equals)) + "," +
                        jsonText(r.option.substr(equals + 1)) + "]]";
            }
            json += "}";
        }
        const std::string plan = file("plan.json", json + "]");
        return cupslab::run("python3 '" + std::string(PELRANO_E2E_DATA_DIR) +
                            "/send_print.py' --constants '" + PELRANO_ENVELOPE_CONSTANTS + "' --port " +
                            std::to_string(m_port) + " --plan '" + plan + "'");
    }
    // The text of one page of a job as the private cupsd received it.
    std::string receivedPage(const PrintedJob& job, int page) const
    {
        return cupslab::run("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
                            receivedFile(job) + "' - | tr -s ' \\n\\f' ' '");
    }
    static std::string contact(const std::string& first, const std::string& last,
                               const std::string& more = "")
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><contact><field><label>first name</label><value>" +
               first + "</value></field><field><label>last name</label><value>" + last + "</value></field>" +
               more + "</contact>";
    }
    bool queueEmpty() const { return emptyFolder(serviceQueue()); }

    std::unique_ptr<Process> m_service;
    bool m_guardedPrinter = false;
};

TEST_F(TextContactE2E, TextPrintsMacRomanAndCrLfAsItsLines)
{
    const std::string crlf =
        send(m_port, file("crlf.txt", "caf\x8E au lait\r\nsecond line\r\n"), "TEXT", "crlf.txt");
    EXPECT_NE(crlf.find("\"type\": \"success\""), std::string::npos) << crlf;
    const PrintedJob first = nextPrintedJob();
    EXPECT_EQ(first.pages, 1) << readWholeFile(serviceLog());
    const std::string lf = send(m_port, file("lf.txt", "caf\x8E au lait\nsecond line\n"), "TEXT", "lf.txt");
    const PrintedJob second = nextPrintedJob();
    EXPECT_EQ(receivedText(first), "caf\xC3\xA9 au lait second line ") << first.path;
    EXPECT_EQ(receivedText(second), receivedText(first));
    EXPECT_TRUE(cupslab::waitFor([&] { return queueEmpty(); }));
}

// The service sees one font file, the face of the text font: the printed line height is that
// font's, and the page count follows from it and the page's height.
TEST_F(TextContactE2E, ALongTextTakesThePagesItsLineHeightPredicts)
{
    const std::string font = cupslab::run("fc-match -f '%{file}' 'Liberation Mono:style=Regular'");
    if (font.find("LiberationMono-Regular") == std::string::npos)
        GTEST_SKIP() << "Liberation Mono is not installed";
    const fs::path fonts = fs::path(m_box.root()) / "fonts";
    fs::create_directories(fonts);
    fs::copy_file(font, fonts / "LiberationMono-Regular.ttf");
    const std::string config =
        file("fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + fonts.string() +
                               "</dir><cachedir>" + m_box.root() + "/font-cache</cachedir></fontconfig>\n");
    stopCleanly(*m_service);
    m_box.env()["FONTCONFIG_FILE"] = config;
    m_service = startService();
    ASSERT_TRUE(e2e::waitFor([&] { return e2e::connectsTo(m_port); })) << readWholeFile(serviceLog());

    std::string longText;
    const int lines = 300;
    for (int i = 1; i <= lines; ++i)
        longText += "Line " + std::to_string(i) + "\n";
    send(m_port, file("long.txt", longText), "TEXT", "long.txt");
    const PrintedJob many = nextPrintedJob();
    ASSERT_GT(many.pages, 0) << readWholeFile(serviceLog());
    const std::string document = receivedFile(many);
    EXPECT_NE(cupslab::run("pdffonts '" + document + "'").find("LiberationMono"), std::string::npos);

    // The line height: the distance of the first page's lines, in points (whole points, as the
    // page is laid out; the printed distance lies up to a dot below).
    const std::string boxes = cupslab::run("pdftotext -f 1 -l 1 -bbox '" + document + "' -");
    std::vector<double> tops;
    for (std::size_t at = boxes.find("yMin=\""); at != std::string::npos;
         at = boxes.find("yMin=\"", at + 1)) {
        const std::size_t word = boxes.find('>', at);
        if (boxes.compare(word + 1, 5, "Line<") == 0)
            tops.push_back(std::stod(boxes.substr(at + 6)));
    }
    ASSERT_GT(tops.size(), 10u) << boxes;
    const long lineHeight = std::lround((tops.back() - tops.front()) / static_cast<double>(tops.size() - 1));
    EXPECT_GE(lineHeight, 12) << "the line height of a 12 point font";

    // The page (cups-pdf's sheets have no unprintable margin) less the default margins; a page
    // ends before the line that would reach the bottom.
    const std::string info = cupslab::run("pdfinfo '" + document + "'");
    const std::size_t size = info.find(" x ", info.find("Page size:"));
    ASSERT_NE(size, std::string::npos) << info;
    const long margin = static_cast<long>(millimetresToPoints(Preferences::kDefaultMarginMM));
    const long usable = static_cast<long>(std::floor(std::stod(info.substr(size + 3)))) - 1 - 2 * margin;
    const long perPage = (usable + lineHeight - 1) / lineHeight - 1;
    EXPECT_EQ(static_cast<long>(tops.size()), perPage) << usable << " points, lines of " << lineHeight;
    EXPECT_EQ(many.pages, (lines + perPage - 1) / perPage) << perPage << " lines a page";
    EXPECT_NE(receivedPage(many, many.pages).find("Line 300"), std::string::npos);
    EXPECT_TRUE(cupslab::waitFor([&] { return queueEmpty(); }));
}

// A text of hundreds of pages, laid out and drawn page by page while the service goes on
// serving; its queue file stays until its print has ended.
class LongTextE2E : public TextContactE2E {
protected:
    static std::string longText()
    {
        std::string text;
        for (int i = 1; i <= 30000; ++i)
            text += "Line " + std::to_string(i) + " of a text that takes hundreds of pages\n";
        return text;
    }
    // The long text in UTF-8 with a line of 10,000 zero-width characters every 1,000 lines, from
    // the first on, in turn U+200B, the soft hyphen U+00AD and U+200D: lines with no break
    // opportunity that never fill the width.
    static std::string zeroWidthText()
    {
        const char* const kinds[] = {"\xE2\x80\x8B", "\xC2\xAD", "\xE2\x80\x8D"};
        std::string text = "\xEF\xBB\xBF";
        for (int i = 1; i <= 30000; ++i) {
            if (i % 1000 == 1) {
                for (int k = 0; k < 10000; ++k)
                    text += kinds[(i / 1000) % 3];
                text += "\n";
            }
            text += "Line " + std::to_string(i) + " of a text that takes hundreds of pages\n";
        }
        return text;
    }
    // A new app's printer list, asked while the text prints: answered within a second (the
    // client's own count, from its connection to the answer).
    void expectAnsweredWithinASecond()
    {
        const std::string listed = cupslab::run(
            "python3 '" + std::string(PELRANO_E2E_DATA_DIR) + "/send_print.py' --constants '" +
            PELRANO_ENVELOPE_CONSTANTS + "' --port " + std::to_string(m_port) + " --list --timeout 10 2>&1");
        EXPECT_NE(listed.find("\"labpdf\""), std::string::npos) << listed;
        const std::size_t at = listed.find("\"milliseconds\": ");
        ASSERT_NE(at, std::string::npos) << listed;
        EXPECT_LT(std::stol(listed.substr(at + 16)), 1000) << listed;
    }
    std::size_t queueFiles() const
    {
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(serviceQueue()))
            files += entry.path().extension() == ".q" ? 1 : 0;
        return files;
    }
    // Sends the text and waits until its pages are being laid out (the questions its print asks
    // CUPS first are answered).
    void startLongText(const std::string& text = longText())
    {
        expectPrinterListRead(m_port);
        const std::string sent = send(m_port, file("long.txt", text), "TEXT", "long.txt");
        ASSERT_NE(sent.find("\"type\": \"success\""), std::string::npos) << sent;
        ASSERT_TRUE(e2e::waitFor([&] {
            return readWholeFile(serviceLog()).find("Laying out the text's pages") != std::string::npos;
        })) << readWholeFile(serviceLog());
    }
};

// The long text through a cupsd that answers every request of its print late, each piece of an
// answer held a quarter of a second (cups_holding_proxy.py; at a second a piece, the print's look
// at its printer failed once on two busy cores, where answers come in many pieces); the
// service's start, and its reading of the printers, get prompt answers.
class LongTextLateCupsE2E : public LongTextE2E {
protected:
    void setUpCase() override
    {
        m_proxy = std::make_unique<HoldingCupsProxy>(m_box, cups().server, "late", "250");
        std::string why;
        ASSERT_TRUE(m_proxy->ready(why)) << why;
        m_proxy->release();
        m_box.env()["CUPS_SERVER"] = m_proxy->socket();
        LongTextE2E::setUpCase();
    }
    // Sends the text with every answer of CUPS late from its start of print on.
    void startLongTextLate()
    {
        expectPrinterListRead(m_port);
        m_proxy->holdAgain();
        ASSERT_NO_FATAL_FAILURE(startLongText());
        ASSERT_TRUE(m_proxy->broke("late"));
    }
    std::unique_ptr<HoldingCupsProxy> m_proxy;
};

// A new app's printer list is answered while the long text prints, not after it.
TEST_F(LongTextE2E, AnAppIsAnsweredWhileALongTextPrints)
{
    ASSERT_NO_FATAL_FAILURE(startLongText());
    expectAnsweredWithinASecond();
    EXPECT_EQ(queueFiles(), 1u) << "answered before the text's print ended";
    EXPECT_TRUE(printedJobs(1, std::chrono::milliseconds(0)).empty()) << "nothing printed yet";
    const PrintedJob printed = nextPrintedJob();
    EXPECT_GT(printed.pages, 100) << readWholeFile(serviceLog());
    EXPECT_TRUE(cupslab::waitFor([&] { return queueEmpty(); }));
}

// SIGTERM while the text is laid out ends the service at once, though CUPS is slow to answer;
// the text stays queued and prints whole at the next start.
TEST_F(LongTextLateCupsE2E, AStopWhileALongTextPrintsEndsTheServiceAndKeepsTheText)
{
    ASSERT_NO_FATAL_FAILURE(startLongTextLate());
    m_service->signal(SIGTERM);
    // Bounded well below the time the whole text takes: a page's layout, then the shutdown.
    EXPECT_EQ(m_service->wait(std::chrono::seconds(60)), std::optional<int>(0)) << m_service->err();
    ASSERT_FALSE(m_service->running());
    EXPECT_NE(readWholeFile(serviceLog()).find("Print stopped by the quit"), std::string::npos)
        << readWholeFile(serviceLog());
    EXPECT_EQ(queueFiles(), 1u) << "the text is still queued";
    EXPECT_TRUE(printedJobs(1, std::chrono::milliseconds(0)).empty()) << "nothing printed";

    m_proxy->release();
    m_service = startService("service-again");
    const PrintedJob printed = nextPrintedJob();
    EXPECT_GT(printed.pages, 100) << readWholeFile(serviceLog());
    EXPECT_NE(receivedPage(printed, printed.pages).find("Line 30000 "), std::string::npos);
    EXPECT_TRUE(cupslab::waitFor([&] { return queueEmpty(); }));
}

// Lines of zero-width characters are laid out away from the thread that answers apps, and in
// time that grows with their length: every app is answered within a second while they print,
// SIGTERM still ends the service at once, and after the restart the text prints again whole
// while apps are answered.
TEST_F(LongTextE2E, AppsAreAnsweredWhileLinesOfZeroWidthCharactersPrint)
{
    const std::string text = zeroWidthText();
    ASSERT_NO_FATAL_FAILURE(startLongText(text));
    for (int ask = 0; ask < 4; ++ask)
        ASSERT_NO_FATAL_FAILURE(expectAnsweredWithinASecond()) << "ask " << ask;
    ASSERT_EQ(queueFiles(), 1u) << "answered before the text's print ended";

    m_service->signal(SIGTERM);
    ASSERT_EQ(m_service->wait(std::chrono::seconds(5)), std::optional<int>(0)) << m_service->err();
    EXPECT_EQ(queueFiles(), 1u) << "the text is still queued";
    EXPECT_TRUE(printedJobs(1, std::chrono::milliseconds(0)).empty()) << "nothing printed";

    // The service's log begins anew with the start.
    m_service = startService("service-again");
    ASSERT_TRUE(e2e::waitFor([&] {
        return readWholeFile(serviceLog()).find("Printing  batch=") != std::string::npos;
    })) << readWholeFile(serviceLog());
    for (int ask = 0; ask < 2; ++ask)
        ASSERT_NO_FATAL_FAILURE(expectAnsweredWithinASecond()) << "ask " << ask << " after the restart";
    EXPECT_EQ(queueFiles(), 1u) << "answered while the text printed again";
    const PrintedJob printed = nextPrintedJob();
    EXPECT_GT(printed.pages, 100) << readWholeFile(serviceLog());
    EXPECT_NE(receivedPage(printed, printed.pages).find("Line 30000 "), std::string::npos);
    EXPECT_TRUE(cupslab::waitFor([&] { return queueEmpty(); }));
}

// A contact with a long field, printed as a list or by a template: its lines are broken away from
// the thread that answers apps and each page draws its own lines, so apps are answered while it
// prints, SIGTERM ends the service in its stop time, and the PDF grows with the field alone.
class LongContactE2E : public LongTextE2E {
protected:
    // A contact whose "memo" holds about `bytes` bytes of numbered words.
    std::string longContact(std::size_t bytes)
    {
        std::string words;
        char word[16];
        for (int i = 0; words.size() < bytes; ++i) {
            std::snprintf(word, sizeof word, "w%06d ", i);
            words += word;
            m_lastWord = std::string(word, 7);
        }
        return contact("Anna", "One", "<field><label>memo</label><value>" + words + "</value></field>");
    }
    // Sends the contact of about `bytes` (as a list, or by the template when `layout` names one)
    // and waits until its print has begun.
    void startLongContact(const std::string& option, std::size_t bytes = 200 * 1024)
    {
        expectPrinterListRead(m_port);
        const std::string answers =
            sendPlan({{"long.vcf", "CONT", file("long.xml", longContact(bytes)), 0, option}});
        ASSERT_EQ(answers.find("\"type\": \"error\""), std::string::npos) << answers;
        ASSERT_TRUE(e2e::waitFor([&] {
            return readWholeFile(serviceLog()).find("Printing  batch=") != std::string::npos;
        })) << readWholeFile(serviceLog());
    }
    void useTemplate()
    {
        stopCleanly(*m_service);
        m_service.reset();
        fs::create_directories(stateFolder() + "Templates");
        test::writeWholeFile(stateFolder() + "Templates/Big.txt",
                             "<big><type>contact</type><measurement>mm</measurement><columns>2</columns>"
                             "<pageSettings><width>210</width><height>297</height></pageSettings>"
                             "<contact><width>90</width><height>50</height><field><position>5,5</position>"
                             "<key>first name</key></field><field><position>5,15</position><width>80</width>"
                             "<key>memo</key></field></contact></big>");
        m_service = startService();
    }
    // Apps are answered while the contact prints; it prints whole, in a PDF of a few MB.
    void expectAnsweredWhileItPrints(const std::string& option)
    {
        ASSERT_NO_FATAL_FAILURE(startLongContact(option));
        for (int ask = 0; ask < 3; ++ask)
            ASSERT_NO_FATAL_FAILURE(expectAnsweredWithinASecond()) << "ask " << ask;
        EXPECT_EQ(queueFiles(), 1u) << "answered before the contact's print ended";
        const PrintedJob printed = nextPrintedJob();
        EXPECT_GT(printed.pages, 20) << readWholeFile(serviceLog());
        EXPECT_LT(fs::file_size(receivedFile(printed)), 8u * 1024 * 1024)
            << "the PDF grows with the field alone";
        const std::string text = receivedText(printed);
        EXPECT_NE(text.find(m_lastWord), std::string::npos)
            << text.substr(text.size() - std::min<std::size_t>(text.size(), 300));
        // Every word once, in order: no line lost or doubled at the pages' edges.
        const std::vector<int> numbers = test::wordNumbersInOrder(text);
        const int count = std::stoi(m_lastWord.substr(1)) + 1;
        EXPECT_EQ(numbers.size(), static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < numbers.size(); ++i)
            if (numbers[i] != static_cast<int>(i)) {
                ADD_FAILURE() << "word " << i << " is w" << numbers[i];
                break;
            }
        EXPECT_TRUE(cupslab::waitFor([&] { return queueEmpty(); }));
    }
    // SIGTERM ends the service within half the service unit's stop time (TimeoutStopSec=15),
    // after which the system would kill it.
    void stopWithinTheUnitsStopTime()
    {
        m_service->signal(SIGTERM);
        EXPECT_EQ(m_service->wait(std::chrono::milliseconds(7500)), std::optional<int>(0))
            << m_service->err();
        ASSERT_EQ(m_service->wait(std::chrono::seconds(60)), std::optional<int>(0)) << m_service->err();
    }
    // SIGTERM while it prints ends the service in its stop time, though the contact's whole
    // layout (2 MiB of words, ten times the other cases' contact) takes far longer; the contact
    // stays queued, and the next start prints it again (also where the stop came as the print
    // looked at its printer).
    void expectStoppedWhileItPrints(const std::string& option)
    {
        ASSERT_NO_FATAL_FAILURE(startLongContact(option, 2 * 1024 * 1024));
        ASSERT_NO_FATAL_FAILURE(stopWithinTheUnitsStopTime());
        EXPECT_NE(readWholeFile(serviceLog()).find("Print stopped by the quit"), std::string::npos)
            << readWholeFile(serviceLog());
        EXPECT_EQ(queueFiles(), 1u) << "the contact is still queued";
        EXPECT_TRUE(printedJobs(1, std::chrono::milliseconds(0)).empty()) << "nothing printed";

        m_service = startService("service-again");
        EXPECT_TRUE(e2e::waitFor([&] {
            return readWholeFile(serviceLog()).find("Printing  batch=") != std::string::npos;
        })) << readWholeFile(serviceLog());
        ASSERT_NO_FATAL_FAILURE(stopWithinTheUnitsStopTime());
        EXPECT_EQ(queueFiles(), 1u) << readWholeFile(serviceLog());
        m_service.reset();
    }

    std::string m_lastWord;
};

TEST_F(LongContactE2E, AppsAreAnsweredWhileALongContactPrintsAsAList)
{
    expectAnsweredWhileItPrints("");
}

TEST_F(LongContactE2E, AStopWhileALongContactPrintsAsAListEndsTheService)
{
    expectStoppedWhileItPrints("");
}

TEST_F(LongContactE2E, AppsAreAnsweredWhileALongContactPrintsByItsTemplate)
{
    ASSERT_NO_FATAL_FAILURE(useTemplate());
    expectAnsweredWhileItPrints("Contact layout=Big");
}

TEST_F(LongContactE2E, AStopWhileALongContactPrintsByItsTemplateEndsTheService)
{
    ASSERT_NO_FATAL_FAILURE(useTemplate());
    expectStoppedWhileItPrints("Contact layout=Big");
}

// A card whose name or title holds 4 MiB: it is laid out as far as its page reaches, on the
// job's worker, so an app asking meanwhile is answered within a second, and SIGTERM ends the
// service in its stop time, the card printed once or still queued (then printed at the start).
class HugeCardE2E : public LongContactE2E {
protected:
    void expectAnsweredAndStopped(const char* label)
    {
        std::string words;
        char word[16];
        for (int i = 0; words.size() < 4u * 1024 * 1024; ++i) {
            std::snprintf(word, sizeof word, "w%06d ", i % 1000000);
            words += word;
        }
        const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><contact><field><label>" +
                                std::string(label) + "</label><value>" + words +
                                "</value></field><field><label>last name</label><value>Huge</value></field>"
                                "</contact>";
        expectPrinterListRead(m_port);
        const std::string answers =
            sendPlan({{"card.vcf", "CONT", file("card.xml", xml), 0, "Contact layout=Card"}});
        ASSERT_EQ(answers.find("\"type\": \"error\""), std::string::npos) << answers;
        ASSERT_TRUE(e2e::waitFor([&] {
            return readWholeFile(serviceLog()).find("Printing  batch=") != std::string::npos;
        })) << readWholeFile(serviceLog());
        for (int ask = 0; ask < 2; ++ask)
            ASSERT_NO_FATAL_FAILURE(expectAnsweredWithinASecond()) << "ask " << ask;
        ASSERT_NO_FATAL_FAILURE(stopWithinTheUnitsStopTime());
        // Printed before the stop, or still queued and printed once the service is back.
        PrintedJob job;
        if (queueFiles() == 1) {
            EXPECT_TRUE(printedJobs(1, std::chrono::milliseconds(0)).empty()) << "printed and still queued";
            m_service = startService("service-again");
            job = nextPrintedJob();
        } else {
            m_service.reset();
            job = nextPrintedJob();
        }
        EXPECT_EQ(job.pages, 1) << readWholeFile(serviceLog());
        EXPECT_LT(fs::file_size(receivedFile(job)), 1024u * 1024) << "the page's part of the field alone";
        EXPECT_NE(receivedText(job).find("w000000"), std::string::npos);
        EXPECT_TRUE(cupslab::waitFor([&] { return queueEmpty(); }));
    }
};

TEST_F(HugeCardE2E, AppsAreAnsweredAndAStopEndsTheServiceWhileACardWithAHugeNamePrints)
{
    expectAnsweredAndStopped("first name");
}

TEST_F(HugeCardE2E, AppsAreAnsweredAndAStopEndsTheServiceWhileACardWithAHugeTitlePrints)
{
    expectAnsweredAndStopped("job title");
}

TEST_F(TextContactE2E, ContactBatchesPrintAsCardsAndLists)
{
    // The queue starts the part 0 of a batch; the cards come in pnx order whatever the order sent.
    const std::string card = "Contact layout=Card";
    const std::string answers = sendPlan({
        {"c3.vcf", "CONT", file("c3.xml", contact("Carla", "Three")), 2, card},
        {"c1.vcf", "CONT",
         file("c1.xml", contact("Anna", "One",
                                "<list><listType>phone</listType><field><label>mobile</label><value>0100 200"
                                "</value></field></list>")),
         0, card},
        {"c2.vcf", "CONT", file("c2.xml", contact("Bert", "Two")), 1, card},
        {"photo.jpg", "JPEG", writePhoto(), 0, ""},
    });
    EXPECT_EQ(answers.find("\"type\": \"error\""), std::string::npos) << answers;
    std::vector<PrintedJob> jobs = printedJobs(2);
    ASSERT_EQ(jobs.size(), 2u) << readWholeFile(serviceLog());
    std::sort(jobs.begin(), jobs.end(),
              [](const PrintedJob& a, const PrintedJob& b) { return a.pages > b.pages; });
    EXPECT_EQ(jobs[0].pages, 3) << "the cards: one job";
    EXPECT_EQ(jobs[1].pages, 1) << "the photo: a job of its own";
    const char* names[] = {"Anna One", "Bert Two", "Carla Three"};
    for (int page = 1; page <= 3; ++page)
        EXPECT_NE(receivedPage(jobs[0], page).find(names[page - 1]), std::string::npos)
            << receivedPage(jobs[0], page);
    EXPECT_NE(receivedPage(jobs[0], 1).find("Mobile 0100 200"), std::string::npos);
    EXPECT_TRUE(cupslab::waitFor([&] { return queueEmpty(); })) << "all gone from the queue";

    sendPlan({{"l1.vcf", "CONT", file("l1.xml", contact("Anna", "One")), 0, ""},
              {"l2.vcf", "CONT",
               file("l2.xml", contact("Bert", "Two",
                                      "<field><label>work fax</label><value>0300"
                                      "</value></field>")),
               1, ""}});
    const PrintedJob listed = nextPrintedJob();
    EXPECT_EQ(listed.pages, 1) << readWholeFile(serviceLog());
    const std::string text = receivedText(listed);
    const std::size_t anna = text.find("Name Anna One");
    const std::size_t bert = text.find("Name Bert Two");
    const std::size_t fax = text.find("Work Fax 0300");
    EXPECT_NE(anna, std::string::npos) << text;
    EXPECT_LT(anna, bert) << text;
    EXPECT_LT(bert, fax) << text;
    EXPECT_TRUE(cupslab::waitFor([&] { return queueEmpty(); }));
    EXPECT_NE(readWholeFile(serviceLog()).find("Print contact: List, contact count = 1 language="),
              std::string::npos);
}

// A contact for a printer that asks for a password waits for authorisation: the contact sent
// after it on the same conversation prints alone, and the waiting one stays in the queue.
TEST_F(TextContactE2E, AContactAwaitingAuthorisationIsNotPrinted)
{
    stopCleanly(*m_service);
    m_service.reset();
    cupslab::run("lpadmin -p Guarded -E -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd");
    m_guardedPrinter = true;
    writeSettings(true, m_port, [](Preferences& settings) {
        settings.authorisationType = Preferences::kAuthoriseUserList;
        settings.userList.append(new UserAccess("anna", "pw-anna"));
        settings.getPrinterSettings("Guarded")->setFlag(PrinterSettings::kNeedsAuthentication, 1);
    });
    m_service = startService();
    ASSERT_TRUE(e2e::waitFor([&] { return e2e::connectsTo(m_port); })) << readWholeFile(serviceLog());

    // The reference client announces no printer authorisation: it is told to upgrade, and the
    // document it sent waits for a client that can authorise it.
    const std::string answers =
        sendPlan({{"waiting.vcf", "CONT", file("waiting.xml", contact("Wanda", "Waiting")), 0, "", "Guarded"},
                  {"open.vcf", "CONT", file("open.xml", contact("Otto", "Open")), 0, ""}});
    EXPECT_NE(answers.find("\"name\": \"waiting.vcf\", \"type\": \"error\""), std::string::npos) << answers;
    EXPECT_NE(answers.find("App upgrade required to support printer authentication"), std::string::npos)
        << answers;
    EXPECT_NE(answers.find("\"name\": \"open.vcf\", \"type\": \"success\""), std::string::npos) << answers;

    const PrintedJob printed = nextPrintedJob();
    ASSERT_EQ(printed.pages, 1) << readWholeFile(serviceLog());
    const std::string text = receivedText(printed);
    EXPECT_NE(text.find("Otto Open"), std::string::npos) << text;
    EXPECT_EQ(text.find("Wanda"), std::string::npos) << text;
    // The open contact's queue file goes once printed; the waiting one's stays as it was, and
    // no other job came meanwhile.
    std::vector<fs::path> stored;
    EXPECT_TRUE(cupslab::waitFor([&] {
        stored.clear();
        for (const auto& entry : fs::directory_iterator(serviceQueue()))
            if (entry.path().extension() == ".q")
                stored.push_back(entry.path());
        return stored.size() == 1;
    }));
    ASSERT_EQ(stored.size(), 1u);
    ConditionalLogger quiet;
    PrinterManagerContext context;
    context.logger = &quiet;
    context.queueFolder = UString(serviceQueue().c_str());
    const std::unique_ptr<QueueDocument> waiting =
        PrinterManager(std::move(context)).files().loadQueueFile(UString(stored[0].c_str()));
    EXPECT_EQ(utf8(waiting->getFilename()), "waiting.vcf");
    EXPECT_EQ(waiting->printStatus(), QueueStatus::authorising);
    EXPECT_TRUE(printedJobs(1, std::chrono::milliseconds(0)).empty()) << "the waiting contact did not print";
}

TEST_F(TextContactE2E, ABrokenContactFailsItsWholeBatch)
{
    sendPlan({{"good.vcf", "CONT", file("good.xml", contact("Anna", "One")), 0, ""},
              {"broken.vcf", "CONT", file("broken.xml", "<contact></field></contact>"), 1, ""}});
    // Both documents fail; the log says so after the job was given up.
    EXPECT_TRUE(cupslab::waitFor([&] {
        const std::string log = readWholeFile(serviceLog());
        const std::size_t first = log.find("docProcessedWithError");
        return first != std::string::npos &&
               log.find("docProcessedWithError", first + 1) != std::string::npos;
    })) << readWholeFile(serviceLog());
    EXPECT_TRUE(printedJobs(1, std::chrono::milliseconds(0)).empty()) << "no job";
    std::size_t stored = 0;
    for (const auto& entry : fs::directory_iterator(serviceQueue()))
        stored += entry.path().extension() == ".q" ? 1 : 0;
    EXPECT_EQ(stored, 2u) << "both stay queued in the error state";
}

TEST_F(TextContactE2E, TheServicePrintsContactsByTheirTemplate)
{
    // Templates are read at start-up: the service starts again with one in its folder.
    stopCleanly(*m_service);
    m_service.reset();
    fs::create_directories(stateFolder() + "Templates");
    test::writeWholeFile(stateFolder() + "Templates/Badges.txt",
                         "<badges><type>contact</type><measurement>mm</measurement><columns>2</columns>"
                         "<pageSettings><width>210</width><height>297</height></pageSettings>"
                         "<contact><width>80</width><height>50</height><field><position>5,5</position>"
                         "<key>first name|' '|last name</key></field></contact></badges>");
    m_service = startService();
    const std::string layout = "Contact layout=Badges";
    const std::string answers =
        sendPlan({{"b1.vcf", "CONT", file("b1.xml", contact("Anna", "One")), 0, layout},
                  {"b2.vcf", "CONT", file("b2.xml", contact("Bert", "Two")), 1, layout}});
    EXPECT_EQ(answers.find("\"type\": \"error\""), std::string::npos) << answers;
    const PrintedJob job = nextPrintedJob();
    EXPECT_EQ(job.pages, 1) << readWholeFile(serviceLog());
    EXPECT_EQ(receivedText(job), "Anna One Bert Two ") << job.path;
    EXPECT_TRUE(cupslab::waitFor([&] { return queueEmpty(); }));
    const std::string log = readWholeFile(serviceLog());
    EXPECT_NE(log.find("Loading template \"Badges.txt\""), std::string::npos) << log;
    EXPECT_NE(log.find("Using template: Badges"), std::string::npos) << log;
}

} // namespace
} // namespace pelrano::e2e
