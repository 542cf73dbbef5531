// The fixture of the queue's cases across kills and restarts of the running print server: the
// mixed load they send and the queue files and CUPS jobs they read back.
#pragma once

#include "e2e/server_e2e.h"

namespace pelrano::e2e {

// --- The queue across kills and restarts ---------------------------------------------------------

// One request of the mixed load the crash cases send: over which conversation, and what its
// queue file must keep. `body` names one of the fixture's files ("photo", "large", "page1"..);
// `printer` the queue it goes to.
struct PlannedPrint {
    using Options = std::vector<std::pair<std::string, std::string>>;
    PlannedPrint(int onConnection, std::string fileName, std::string formatCode, std::string bodyFile,
                 int copyCount = 1, int group = 0, int part = 0, Options printOptions = {},
                 std::string user = {}, bool compress = false, std::string queue = "labpdf")
        : connection(onConnection), name(std::move(fileName)), format(std::move(formatCode)),
          body(std::move(bodyFile)), copies(copyCount), did(group), pnx(part),
          options(std::move(printOptions)), credentialsUser(std::move(user)), compressed(compress),
          printer(std::move(queue))
    {
    }

    int connection;
    std::string name;
    std::string format;
    std::string body;
    int copies;
    int did;
    int pnx;
    Options options;
    std::string credentialsUser;
    bool compressed;
    std::string printer;

    // The user the queued document carries: the request's own, else the sender's name option.
    std::string expectedUser() const
    {
        if (!credentialsUser.empty())
            return credentialsUser;
        for (const auto& [option, value] : options)
            if (option == "From name")
                return value;
        return {};
    }
};

// Twenty requests over two conversations, interleaved: a three-part group of rendered pages on
// the first, a compressed frame, a body large enough to be received into a file, two copies,
// print options and users both ways on the second.
inline std::vector<PlannedPrint> mixedLoad()
{
    std::vector<PlannedPrint> plan = {
        {0, "1-photo.jpg", "JPEG", "photo"},
        {1, "2-photo.jpg", "JPEG", "photo", 1, 0, 0, {}, "ann"},
        {0, "3-pages.png", "WIMG", "page1", 1, 7, 0},
        {1, "4-packed.jpg", "JPEG", "photo", 1, 0, 0, {}, "", true},
        {0, "5-pages.png", "WIMG", "page2", 1, 7, 1},
        {1, "6-large.jpg", "JPEG", "large"},
        {0, "7-pages.png", "WIMG", "page3", 1, 7, 2},
        {1, "8-twice.jpg", "JPEG", "photo", 2},
        {0, "9-grey.jpg", "JPEG", "photo", 1, 0, 0, {{"Grayscale", "true"}}},
        {1, "10-from.jpg", "JPEG", "photo", 1, 0, 0, {{"From name", "bob"}, {"Image size", "Fill page"}}},
    };
    for (int n = 11; n <= 20; ++n)
        plan.emplace_back(n % 2, std::to_string(n) + "-photo.jpg", "JPEG", "photo");
    return plan;
}

// A queued document as its queue file holds it, read with the program's own reader.
struct StoredDocument {
    std::string file;
    std::string printer;
    int copies = 0;
    std::string format;
    int did = 0;
    int pnx = 0;
    std::string name;
    std::vector<std::pair<std::string, std::string>> options;
    int batch = 0;
    std::string user;
    std::string bodySha256;
    int arrival = 0;
    QueueStatus status{};
    int printStarts = 0;
    // Its one start was recorded ahead of its turn, with the start of a document before it.
    bool startReadAhead = false;
};

// A job of the cups-pdf queue: its id, title and owner.
struct CupsJob {
    int id = 0;
    std::string title;
    std::string user;
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    // The size of its documents in kilobytes: 0 while none has arrived.
    int kilobytes = 0;
};

class QueueCrashE2E : public ServerPrintE2E {
protected:
    void SetUp() override
    {
        ServerPrintE2E::SetUp();
        if (IsSkipped())
            return;
        m_jobsBefore = cupslab::newestJob("labpdf");
        m_port = static_cast<std::uint16_t>(cupslab::freePort());
        m_bodies["photo"] = writePhoto();
        const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
        for (int page = 1; page <= 3; ++page) {
            QImage image(300, 400, QImage::Format_RGB32);
            image.fill(colours[page - 1]);
            const std::string path = m_box.root() + "/page" + std::to_string(page) + ".png";
            ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG"));
            m_bodies["page" + std::to_string(page)] = path;
        }
        // Noise does not compress: well over the half megabyte a conversation keeps in memory.
        QImage noise(800, 800, QImage::Format_RGB32);
        std::uint32_t seed = 12345;
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                noise.setPixel(x, y, seed >> 8);
            }
        m_bodies["large"] = m_box.root() + "/large.jpg";
        ASSERT_TRUE(noise.save(QString::fromStdString(m_bodies["large"]), "JPEG", 100));
        ASSERT_GT(fs::file_size(m_bodies["large"]), 600000u);
    }

    // The jobs of the cups-pdf queue with an id above `after`, by id.
    static std::vector<CupsJob> jobsSince(int after)
    {
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "labpdf", 0, CUPS_WHICHJOBS_ALL);
        std::vector<CupsJob> out;
        for (int i = 0; i < count; ++i) {
            if (jobs[i].id > after)
                out.push_back({jobs[i].id, jobs[i].title != nullptr ? jobs[i].title : "",
                               jobs[i].user != nullptr ? jobs[i].user : "", jobs[i].state, jobs[i].size});
        }
        cupsFreeJobs(count, jobs);
        std::sort(out.begin(), out.end(), [](const CupsJob& a, const CupsJob& b) { return a.id < b.id; });
        return out;
    }
    // The jobs since the case began, but those of printSentinel.
    std::vector<CupsJob> newJobs() const
    {
        std::vector<CupsJob> jobs = jobsSince(m_jobsBefore);
        std::erase_if(jobs, [](const CupsJob& job) { return job.title.rfind(kSentinelPrefix, 0) == 0; });
        return jobs;
    }
    std::map<std::string, int> jobsPerTitle() const
    {
        std::map<std::string, int> counts;
        for (const CupsJob& job : newJobs())
            ++counts[job.title];
        return counts;
    }

    // Sends the plan with the reference client; with `hold` the conversations stay open.
    std::unique_ptr<Process> sendPlan(const std::vector<PlannedPrint>& plan, bool hold)
    {
        std::string json = "[";
        for (const PlannedPrint& p : plan) {
            if (json.size() > 1)
                json += ",";
            json += "{\"connection\":" + std::to_string(p.connection) +
                    ",\"printer\":" + jsonText(p.printer) + ",\"file\":" + jsonText(m_bodies.at(p.body)) +
                    ",\"format\":" + jsonText(p.format) + ",\"name\":" + jsonText(p.name) +
                    ",\"copies\":" + std::to_string(p.copies) + ",\"did\":" + std::to_string(p.did) +
                    ",\"pnx\":" + std::to_string(p.pnx) + ",\"user\":" + jsonText(p.credentialsUser) +
                    ",\"compress\":" + (p.compressed ? "true" : "false") + ",\"options\":[";
            for (std::size_t i = 0; i < p.options.size(); ++i)
                json += (i > 0 ? "," : "") + std::string("[") + jsonText(p.options[i].first) + "," +
                        jsonText(p.options[i].second) + "]";
            json += "]}";
        }
        json += "]";
        const std::string planFile = m_box.root() + "/plan.json";
        test::writeWholeFile(planFile, json);
        std::vector<std::string> command = {
            "python3",     std::string(PELRANO_E2E_DATA_DIR) + "/send_print.py",
            "--constants", PELRANO_ENVELOPE_CONSTANTS,
            "--port",      std::to_string(m_port),
            "--plan",      planFile};
        if (hold)
            command.emplace_back("--hold");
        return std::make_unique<Process>(command, m_box.env(), m_box.root() + "/client");
    }
    // Waits until the client has an answer for every request; true when all say success.
    static bool allAcknowledged(Process& client, std::size_t expected)
    {
        const auto answers = [&] {
            const std::string out = client.out();
            return static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
        };
        e2e::waitFor([&] { return answers() >= expected || !client.running(); });
        const std::string out = client.out();
        std::size_t successes = 0;
        for (std::size_t at = 0; (at = out.find("\"type\": \"success\"", at)) != std::string::npos; ++at)
            ++successes;
        return successes == expected;
    }

    // The program's queue-file writer and reader, on the service's queue folder.
    std::unique_ptr<PrinterManager> queueFileTool()
    {
        PrinterManagerContext context;
        context.logger = &m_queueLogger;
        context.queueFolder = UString(serviceQueue().c_str());
        return std::make_unique<PrinterManager>(std::move(context));
    }

    // Puts a document in the held state into the queue folder, written by the program's own
    // writer, as the queue table leaves one.
    void plantHeldDocument()
    {
        const std::unique_ptr<PrinterManager> writer = queueFileTool();
        QueueDocument held;
        held.setVersion(2);
        held.setPrinterName(UString("labpdf"));
        held.setFilename(UString("held.jpg"));
        held.setFormat(UString("JPEG"));
        held.setCredentials(UString("carol"), UString());
        const std::string body = readWholeFile(m_bodies.at("photo"));
        held.getBodyData().appendBytes(body.data(), static_cast<std::int64_t>(body.size()));
        writer->printerList().setDocumentState(held, QueueStatus::held);
        held.batch = 4242;
        held.arrival = 1;
        ASSERT_TRUE(writer->files().saveDocFile(&held));
    }

    // Puts a queued photo of `user` into the queue folder whose print began under the hand-over
    // name and never ended, as a service killed while it sent it leaves one. With
    // `countedInPlace` the file's XML counts no start and its record behind the frame counts the
    // start with `recordedJob`, as a start writes them in place.
    void plantStartedDocument(const std::string& title, const std::string& handOver, const std::string& user,
                              std::int32_t recordedJob = 0, bool countedInPlace = false)
    {
        const std::unique_ptr<PrinterManager> writer = queueFileTool();
        QueueDocument started;
        started.setVersion(2);
        started.setPrinterName(UString("labpdf"));
        started.setFilename(UString(title.c_str()));
        started.setFormat(UString("JPEG"));
        started.setCredentials(UString(user.c_str()), UString());
        const std::string body = readWholeFile(m_bodies.at("photo"));
        started.getBodyData().appendBytes(body.data(), static_cast<std::int64_t>(body.size()));
        writer->printerList().setDocumentState(started, QueueStatus::queued);
        started.handOverName = UString(handOver.c_str());
        started.printStarts = countedInPlace ? 0 : 1;
        started.printJobId = recordedJob;
        started.batch = 4343;
        started.arrival = 1;
        ASSERT_TRUE(writer->files().saveDocFile(&started));
        if (countedInPlace) {
            started.printStarts = 1;
            ASSERT_TRUE(writer->files().recordPrintStarts(&started));
            ASSERT_TRUE(writer->files().recordPrintJob(&started, recordedJob));
        }
    }

    // The queue folder read back with the program's queue-file reader, in arrival order; the
    // names of anything else in the folder go to `strays`.
    std::vector<StoredDocument> readQueue(std::vector<std::string>& strays)
    {
        const std::unique_ptr<PrinterManager> reader = queueFileTool();
        std::vector<StoredDocument> documents;
        for (const auto& entry : fs::directory_iterator(serviceQueue())) {
            const std::string file = entry.path().filename().string();
            if (entry.path().extension() != ".q" || file[0] == '.') {
                strays.push_back(file);
                continue;
            }
            std::unique_ptr<QueueDocument> d;
            try {
                d = reader->files().loadQueueFile(UString(entry.path().c_str()));
            } catch (const CException& failure) {
                ADD_FAILURE() << file << " does not read: " << utf8(AppException(failure).message);
                continue;
            }
            StoredDocument stored;
            stored.file = file;
            stored.printer = utf8(d->getPrinterName());
            stored.copies = d->getCopies();
            stored.format = utf8(d->getFormat());
            stored.did = d->getDid();
            stored.pnx = d->getPnx();
            stored.name = utf8(d->getFilename());
            const List<PrintAttribute>& attributes = d->getFormatAttributes();
            for (std::int32_t i = 0; i < attributes.count(); ++i)
                stored.options.emplace_back(utf8(attributes.get(i)->name), utf8(attributes.get(i)->option));
            stored.batch = d->batch;
            stored.user = utf8(d->getUserName());
            std::string body(static_cast<std::size_t>(d->getBodyData().length()), '\0');
            d->getBodyData().read(body.data(), 0, static_cast<std::int64_t>(body.size()));
            stored.bodySha256 = sha256Hex(body);
            stored.arrival = d->arrival;
            stored.status = d->printStatus();
            stored.printStarts = d->printStarts;
            stored.startReadAhead = d->startReadAhead;
            documents.push_back(std::move(stored));
        }
        std::sort(documents.begin(), documents.end(),
                  [](const StoredDocument& a, const StoredDocument& b) { return a.arrival < b.arrival; });
        return documents;
    }

    // Every field of the queued documents against the plan, in arrival order after the held
    // document: one file per request, one batch per conversation.
    void expectQueuedAsSent(const std::vector<StoredDocument>& stored, const std::vector<PlannedPrint>& plan)
    {
        ASSERT_EQ(stored.size(), plan.size() + 1) << "the held document and one file per request";
        const StoredDocument& held = stored[0];
        EXPECT_EQ(held.name, "held.jpg");
        EXPECT_EQ(held.status, QueueStatus::held);
        EXPECT_EQ(held.batch, 4242);
        EXPECT_EQ(held.user, "carol");
        std::map<int, int> batchOf;
        std::set<int> batches;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            const PlannedPrint& p = plan[i];
            const StoredDocument& d = stored[i + 1];
            SCOPED_TRACE(p.name);
            EXPECT_EQ(d.name, p.name) << "arrival order";
            EXPECT_EQ(d.printer, p.printer);
            EXPECT_EQ(d.copies, p.copies);
            EXPECT_EQ(d.format, p.format);
            EXPECT_EQ(d.did, p.did);
            EXPECT_EQ(d.pnx, p.pnx);
            EXPECT_EQ(d.options, p.options);
            EXPECT_EQ(d.user, p.expectedUser());
            EXPECT_EQ(d.bodySha256, sha256Hex(readWholeFile(m_bodies.at(p.body))));
            EXPECT_EQ(d.status, QueueStatus::queued);
            EXPECT_GT(d.arrival, stored[i].arrival);
            if (batchOf.count(p.connection) == 0) {
                batchOf[p.connection] = d.batch;
                EXPECT_TRUE(batches.insert(d.batch).second) << "each conversation has a batch of its own";
            }
            EXPECT_EQ(d.batch, batchOf[p.connection]);
        }
    }

    // A restart of the service in the sandbox (every run writes a fresh log), once its queue has
    // been read.
    std::unique_ptr<Process> restartService(const char* name)
    {
        auto service = startService(name);
        EXPECT_EQ(countLines("Init queue idle"), 1u) << readWholeFile(serviceLog());
        return service;
    }

    // Waits until the running service's queue step has run with the settings it has. The service
    // takes a changed settings file at the end of its queue chore's pass, after the queue step,
    // so the server's restart on a new port follows a queue step. `adjust` keeps what the case
    // set (the pause); m_port follows the service to its new port.
    void waitForAQueueStep(const std::function<void(Preferences&)>& adjust)
    {
        const std::size_t before = countLines("Port changed. Restarting server");
        m_port = static_cast<std::uint16_t>(cupslab::freePort());
        writeSettings(true, m_port, adjust);
        ASSERT_TRUE(e2e::waitFor([&] { return countLines("Port changed. Restarting server") > before; }))
            << readWholeFile(serviceLog());
        ASSERT_TRUE(e2e::waitFor([&] { return e2e::connectsTo(m_port); })) << readWholeFile(serviceLog());
    }

    // Prints one more document, on a conversation of its own, and waits until its job reached
    // CUPS and its queue file is gone. The queue hands its documents to CUPS one at a time in
    // their order, so a job still due from before (a repeat of a printed document) has reached
    // CUPS first. newJobs() leaves the sentinel's job out.
    void printSentinel()
    {
        const std::string name = kSentinelPrefix + std::to_string(++m_sentinels) + ".jpg";
        const auto queued = [&] {
            return std::distance(fs::directory_iterator(serviceQueue()), fs::directory_iterator());
        };
        const auto before = queued();
        const std::string answer = send(m_port, m_bodies.at("photo"), "JPEG", name);
        ASSERT_NE(answer.find("\"type\": \"success\""), std::string::npos) << answer;
        ASSERT_TRUE(e2e::waitFor(
            [&] {
                const std::vector<CupsJob> jobs = jobsSince(m_jobsBefore);
                return std::any_of(jobs.begin(), jobs.end(),
                                   [&](const CupsJob& job) { return job.title == name; });
            },
            300s))
            << readWholeFile(serviceLog());
        EXPECT_TRUE(e2e::waitFor([&] { return queued() == before; }));
    }

    // The names that a "Printing" line of the log names, in order.
    std::vector<std::string> printingLines() const
    {
        std::vector<std::string> names;
        for (const std::string& line : serviceLines()) {
            const std::string text = lineText(line);
            if (text.rfind("Printing  batch=", 0) != 0)
                continue;
            const std::size_t open = text.find('"');
            names.push_back(text.substr(open + 1, text.find('"', open + 1) - open - 1));
        }
        return names;
    }

    // Waits until `count` new jobs reached the cups-pdf queue and the queue folder holds only
    // `left` files, then until a sentinel printed after them: any further job has shown by then.
    void waitForPrints(std::size_t count, std::size_t left)
    {
        EXPECT_TRUE(e2e::waitFor([&] { return newJobs().size() >= count; }, 300s))
            << newJobs().size() << "\n"
            << readWholeFile(serviceLog());
        EXPECT_TRUE(e2e::waitFor([&] {
            return static_cast<std::size_t>(std::distance(fs::directory_iterator(serviceQueue()),
                                                          fs::directory_iterator())) == left;
        }));
        printSentinel();
    }

    // The titles of the jobs the plan makes: one per document, one for a whole group (its head).
    static std::map<std::string, int> oncePerJob(const std::vector<PlannedPrint>& plan)
    {
        std::map<std::string, int> titles;
        for (const PlannedPrint& p : plan)
            if (p.pnx == 0)
                titles[p.name] = 1;
        return titles;
    }

    static constexpr const char* kSentinelPrefix = "sentinel-";

    ConditionalLogger m_queueLogger;
    int m_sentinels = 0;
    int m_jobsBefore = 0;
    std::uint16_t m_port = 0;
    std::map<std::string, std::string> m_bodies;
};

} // namespace pelrano::e2e
