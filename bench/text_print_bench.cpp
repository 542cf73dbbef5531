// Plain text and contact lists printed end to end by their controllers into the PDF that goes to
// the printing system (a spooler that keeps its size and page count).
//
// A 1 MB text next to CUPS's own text filter on the same file (cupsfilter -m application/pdf),
// in the same run: wall times and their ratio. Then texts of about 100 and 1,000 pages: the time
// per page of each (growth should be linear; a job holds at most 999 pages, so the larger
// text has 990). Then contact lists of 100 and 1,000 contacts of
// one batch, each a queued document: the time per contact; and the same contacts laid out by a
// contact template (two columns of labels on A4), next to them: the time per contact (growth
// should be linear) and the process's peak resident memory after each. Then one contact with a
// note of 50 KB, 200 KB and 1 MiB, as a list and by the template: the time, the event loop's
// worst pause meanwhile (goal: under 0.1 s) and the PDF's size (both should grow linearly with the
// note), and one with a note of 16 MiB, past the 999 pages a job holds: the time until it is
// refused. Last, a one-page print
// through the named printer with compatibility printing (the print dialog found, filled in and
// confirmed by the dialog thread) next to the same print without it: the median latency that the
// dialog adds (goal: under 1 s).
//
//   build/default/bench/text_print_bench
//   build/default/bench/text_print_bench --list N     (one contact list of N contacts alone)
//   build/default/bench/text_print_bench --template N (one template print of N contacts alone)
//   build/default/bench/text_print_bench --compat     (the compatibility print alone)
//   build/default/bench/text_print_bench --notes      (the long notes alone)
//   build/default/bench/text_print_bench --cards      (the cards with huge fields alone)
//   build/default/bench/text_print_bench --versus OLD (lists and templates of 1,000 contacts,
//                                                      this build beside the bench OLD of an
//                                                      earlier build, each in its own process)
//
// The whole run ends with the same comparison when TEXT_PRINT_BENCH_EARLIER names the earlier
// bench. To compare with the build before contact values were wrapped on a thread each (the goal:
// no slower than it), build that commit's bench in a worktree of its own:
//   git worktree add --detach ../earlier e63ef864 && cd ../earlier &&
//   cmake --preset default -DPELRANO_UNITY=OFF -DPELRANO_BUILD_BENCH=ON &&
//   ninja -C build/default text_print_bench
//
// Cards: one contact card whose name, title or note holds 1, 4 and 16 MiB of words: the time
// and the event loop's worst pause meanwhile (goals: pause under 0.1 s, time linear in the size).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QTimer>

#include <podofo.h>

#include "core/text/ustring.h"
#include "framework/windows/c_application.h"
#include "printing/conditional_logger.h"
#include "printing/contacts/preview_contact_card.h"
#include "printing/contacts/preview_contact_list.h"
#include "printing/named_printer.h"
#include "printing/printer_manager.h"
#include "printing/queue_document.h"
#include "printing/support/fake_spooler.h"
#include "printing/support/print_request_builder.h"
#include "printing/templates/preview_template_contact_list.h"
#include "printing/templates/template_manager.h"
#include "printing/text/preview_text.h"
#include "service_print_bench.h"
#include "settings/preferences.h"
#include "support/pages_document.h"

namespace {

namespace fs = std::filesystem;
using namespace pelrano;

class CountingSpooler : public test::FakeSpooler {
public:
    std::int32_t submitDocument(const SpoolJob& job) override
    {
        if (job.finishDocument)
            job.finishDocument();
        PoDoFo::PdfMemDocument document;
        document.Load(job.pdfPath.c_str());
        pages = document.GetPageCount();
        bytes = static_cast<double>(fs::file_size(job.pdfPath));
        return FakeSpooler::submitDocument(job);
    }
    int pages = 0;
    double bytes = 0;
};

// The longest the event loop went unserved while `work` ran: a timer on the loop's thread every
// 5 ms, and the widest gap between its calls (from the start to the first and from the last to
// the end included).
template <typename Work> double worstPause(Work&& work)
{
    QTimer timer;
    auto last = std::chrono::steady_clock::now();
    double worst = 0;
    auto tick = [&] {
        const auto now = std::chrono::steady_clock::now();
        worst = std::max(worst, std::chrono::duration<double>(now - last).count());
        last = now;
    };
    QObject::connect(&timer, &QTimer::timeout, tick);
    timer.start(5);
    work();
    tick();
    return worst;
}

struct Bench : bench::ServicePrintBench<CountingSpooler> {
    std::unique_ptr<PreviewText> text = std::make_unique<PreviewText>(preferences);
    std::unique_ptr<PreviewContactList> list = std::make_unique<PreviewContactList>(preferences);
    std::unique_ptr<PreviewContactCard> card = std::make_unique<PreviewContactCard>(preferences);
    std::unique_ptr<TemplateManager> templates;
    std::unique_ptr<PreviewTemplateContactList> labels;

    Bench()
    {
        preferences.buildFormatAttributes();
        const std::string folder = preferences.programFolders().getTemplatesDirectory().toMultiByte(65001);
        std::FILE* out = std::fopen((folder + "/Labels.txt").c_str(), "wb");
        std::fputs(
            "<labels><type>contact</type><measurement>mm</measurement><columns>2</columns><rows>5</rows>"
            "<pageSettings><width>210</width><height>297</height><margin-left>10</margin-left>"
            "<margin-top>10</margin-top><margin-right>10</margin-right><margin-bottom>10</margin-bottom>"
            "</pageSettings><contact><width>90</width><height>50</height>"
            "<field><position>5,5</position><key>whole name</key><font-style>bold</font-style></field>"
            "<field><position>5,15</position><key>mobile|' (mobile)'</key></field>"
            "<field><position>5,25</position><width>80</width><key>note</key></field></contact></labels>",
            out);
        std::fclose(out);
        templates = std::make_unique<TemplateManager>(logger, preferences);
        templates->initialise();
        labels = std::make_unique<PreviewTemplateContactList>(preferences);
        labels->setTemplateManager(templates.get());
    }
    ~Bench()
    {
        labels.reset();
        templates.reset();
    }

    // Seconds to print the text; the page count in `pages`.
    double printText(const std::string& bytes, int& pages)
    {
        QueueDocument* document = queue("bench.txt", "TEXT");
        document->getBodyData().appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        const auto start = std::chrono::steady_clock::now();
        text->setupPrintOptions(*document);
        text->print(*manager, *document);
        pages = spooler.pages;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Seconds to print a list of `count` contacts queued in one batch, as a plain list or by
    // the template.
    double printList(int count, std::int32_t batch) { return printContacts(count, batch, *list, nullptr); }
    double printTemplate(int count, std::int32_t batch)
    {
        return printContacts(count, batch, *labels, "Labels");
    }
    double printContacts(int count, std::int32_t batch, PreviewContact& controller, const char* layout)
    {
        QueueDocument* first = nullptr;
        for (int i = 0; i < count; ++i) {
            const std::string xml = "<contact><field><label>first name</label><value>Name" +
                                    std::to_string(i) +
                                    "</value></field><field><label>mobile</label><value>0100 " +
                                    std::to_string(i) + "</value></field><field><label>note</label><value>" +
                                    "A note that wraps over more than one line of the list, " +
                                    "since it is long enough.</value></field></contact>";
            auto request = test::makePrintRequest("Office", "c.vcf", "CONT", xml, 0, 0);
            if (layout != nullptr)
                request->addFormatAttribute(UString("Contact layout"), UString(layout));
            bool written = false;
            QueueDocument* document =
                manager->files().queuePrintRequest(*manager->printerList().getPrinters().get(0), *request,
                                                   batch, true, UString("ann"), &written);
            if (first == nullptr)
                first = document;
        }
        manager->files().loadDocumentData(first);
        const auto start = std::chrono::steady_clock::now();
        controller.setupPrintOptions(*first);
        controller.print(*manager, *first);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    struct NotePrint {
        double seconds = 0;
        double pause = 0;
    };
    // A contact with a note of `bytes` bytes of words, printed as a list or by the template: the
    // time and the event loop's worst pause meanwhile (the PDF's size and pages in the spooler).
    NotePrint printNote(std::size_t bytes, std::int32_t batch, bool byTemplate)
    {
        const std::string xml = "<contact><field><label>first name</label><value>Anna</value></field>"
                                "<field><label>note</label><value>" +
                                words(bytes) + "</value></field></contact>";
        return printContact(xml, batch, byTemplate ? static_cast<PreviewContact&>(*labels) : *list,
                            byTemplate ? "Labels" : nullptr);
    }
    // A card whose field labelled `label` holds `bytes` bytes of words.
    NotePrint printCard(const char* label, std::size_t bytes, std::int32_t batch)
    {
        const std::string xml =
            "<contact><field><label>last name</label><value>One</value></field><field><label>" +
            std::string(label) + "</label><value>" + words(bytes) + "</value></field></contact>";
        return printContact(xml, batch, *card, nullptr);
    }
    static std::string words(std::size_t bytes)
    {
        std::string text;
        char word[16];
        for (int i = 0; text.size() < bytes; ++i) {
            std::snprintf(word, sizeof word, "w%06d ", i % 1000000);
            text += word;
        }
        return text;
    }
    NotePrint printContact(const std::string& xml, std::int32_t batch, PreviewContact& controller,
                           const char* layout)
    {
        preferences.setFlag(PreferencesFlag::contactPrintNote, 0);
        auto request = test::makePrintRequest("Office", "c.vcf", "CONT", xml, 0, 0);
        if (layout != nullptr)
            request->addFormatAttribute(UString("Contact layout"), UString(layout));
        bool written = false;
        QueueDocument* document = manager->files().queuePrintRequest(
            *manager->printerList().getPrinters().get(0), *request, batch, true, UString("ann"), &written);
        manager->files().loadDocumentData(document);
        NotePrint result;
        const auto start = std::chrono::steady_clock::now();
        result.pause = worstPause([&] {
            controller.setupPrintOptions(*document);
            controller.print(*manager, *document);
        });
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return result;
    }
    // Median seconds of a one-page print through the named printer on the desktop, with or
    // without compatibility printing. The dialog opens on another printer ("Front"), so the
    // dialog thread has a printer to select.
    double printNamed(bool compatibility, int rounds)
    {
        setServiceMode(false);
        preferences.setFlag(PreferencesFlag::compatibilityPrinting, compatibility ? 1 : 0);
        preferences.setFlag(PreferencesFlag::askedUserForCompatMode, 1);
        const UString previousDefault = defaultPrinterOnFront();
        std::vector<double> seconds;
        for (int i = 0; i < rounds; ++i) {
            test::PagesDocument document(1);
            CNamedPrinter printer(preferences, &document, nullptr, &system);
            printer.setPrintOptions(UString("Office"), 1, 0, 0, 0, 0, UString(), UString(), UString("bench"));
            const auto start = std::chrono::steady_clock::now();
            printer.ShowPrintDialog();
            printer.dialogThread().closeThreadHandle();
            seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (document.printed.size() != 1 || spooler.jobs.empty() ||
                spooler.jobs.back().printer.text() != UString("Office").text())
                std::printf("the print did not reach Office\n");
        }
        spooler.defaultPrinter = previousDefault;
        setServiceMode(true);
        std::sort(seconds.begin(), seconds.end());
        return seconds[seconds.size() / 2];
    }

private:
    UString defaultPrinterOnFront()
    {
        if (spooler.printers.size() < 2)
            spooler.add("Front");
        const UString previous = spooler.defaultPrinter;
        spooler.defaultPrinter = UString("Front");
        return previous;
    }
};

// The process's peak resident memory so far, in MiB.
double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void printCompatibilityLatency(Bench& bench)
{
    // The print dialog runs in the application's modal loop, as in the program.
    CApplication application;
    application.IApplication();
    const double plain = bench.printNamed(false, 5);
    const double compatibility = bench.printNamed(true, 5);
    application.DisposeResources();
    std::printf("1-page print: %.3f s; through the confirmed dialog %.3f s; added %.3f s (goal under 1 s)\n",
                plain, compatibility, compatibility - plain);
}

void printCards(Bench& bench, std::int32_t& batch)
{
    for (const char* label : {"first name", "job title", "note"}) {
        for (const std::size_t mebibytes : {1, 4, 16}) {
            const Bench::NotePrint card = bench.printCard(label, mebibytes * 1024 * 1024, batch++);
            std::printf("card, a %s of %zu MiB: %.2f s, worst pause of the loop %.3f s (goal under 0.1 s)\n",
                        label, mebibytes, card.seconds, card.pause);
        }
    }
}

// The seconds a "--list 1000" or "--template 1000" run of the bench reports, -1 when it fails.
double childSeconds(const std::string& bench, const char* mode)
{
    const std::string command = "'" + bench + "' " + mode + " 1000 2>/dev/null";
    std::FILE* out = popen(command.c_str(), "r");
    if (out == nullptr)
        return -1;
    char line[256];
    double seconds = -1;
    while (std::fgets(line, sizeof line, out) != nullptr) {
        const char* at = std::strstr(line, ": ");
        if (at != nullptr && std::strstr(line, "of 1000") != nullptr)
            seconds = std::atof(at + 2);
    }
    return pclose(out) == 0 ? seconds : -1;
}

// Lists and templates of 1,000 contacts, this build beside an earlier one, each in a process of
// its own, the best of three runs each.
void printVersus(const std::string& self, const std::string& earlier)
{
    for (const char* mode : {"--list", "--template"}) {
        double ours = -1;
        double theirs = -1;
        for (int round = 0; round < 3; ++round) {
            const double now = childSeconds(self, mode);
            const double before = childSeconds(earlier, mode);
            ours = ours < 0 || (now >= 0 && now < ours) ? now : ours;
            theirs = theirs < 0 || (before >= 0 && before < theirs) ? before : theirs;
        }
        std::printf("%s of 1000 contacts: %.2f s; the earlier build %.2f s; ratio %.2f (goal at most 1)\n",
                    std::strcmp(mode, "--list") == 0 ? "contact list" : "template print", ours, theirs,
                    theirs > 0 ? ours / theirs : 0.0);
    }
}

std::string textOfLines(int lines)
{
    std::string out;
    for (int i = 0; i < lines; ++i)
        out += "Line " + std::to_string(i) + " of the benchmark text, long enough to look like prose.\n";
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path work = bench::makeBenchHome("text");
    QApplication app(argc, argv);
    Bench bench;
    if (argc > 1 && std::string(argv[1]) == "--list") {
        const double seconds = bench.printList(std::atoi(argv[2]), 99);
        std::printf("contact list of %s: %.2f s\n", argv[2], seconds);
        return 0;
    }
    if (argc > 2 && std::string(argv[1]) == "--template") {
        const double seconds = bench.printTemplate(std::atoi(argv[2]), 99);
        std::printf("template print of %s: %.2f s, peak %.1f MiB\n", argv[2], seconds, peakMiB());
        return 0;
    }
    if (argc > 2 && std::string(argv[1]) == "--versus") {
        printVersus(fs::canonical("/proc/self/exe").string(), argv[2]);
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "--cards") {
        std::int32_t batch = 1;
        printCards(bench, batch);
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "--compat") {
        printCompatibilityLatency(bench);
        return 0;
    }
    std::int32_t batch = 1;
    auto printNotes = [&] {
        for (const bool byTemplate : {false, true}) {
            for (const std::size_t bytes : {50 * 1000, 200 * 1000, 1024 * 1024}) {
                const Bench::NotePrint note = bench.printNote(bytes, batch++, byTemplate);
                std::printf(
                    "%s, a note of %zu KB: %.2f s, worst pause of the loop %.3f s (goal under 0.1 s), "
                    "PDF %.2f MB in %d pages (%.1f KB a page)\n",
                    byTemplate ? "template" : "contact list", bytes / 1000, note.seconds, note.pause,
                    bench.spooler.bytes / 1e6, bench.spooler.pages,
                    bench.spooler.bytes / 1e3 / std::max(bench.spooler.pages, 1));
            }
            // Past the pages a job holds: refused where the layout passes them.
            const std::size_t jobs = bench.spooler.jobs.size();
            const Bench::NotePrint note = bench.printNote(16 * 1024 * 1024, batch++, byTemplate);
            std::printf("%s, a note of 16 MiB: %s in %.2f s (goal: linear in the pages laid out, not in "
                        "the note), worst pause of the loop %.3f s\n",
                        byTemplate ? "template" : "contact list",
                        bench.spooler.jobs.size() == jobs ? "refused" : "printed", note.seconds, note.pause);
        }
    };
    if (argc > 1 && std::string(argv[1]) == "--notes") {
        printNotes();
        return 0;
    }

    std::string megabyte = textOfLines(1);
    while (megabyte.size() < 1000000)
        megabyte += textOfLines(100);
    const fs::path file = work / "megabyte.txt";
    {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        std::fwrite(megabyte.data(), 1, megabyte.size(), out);
        std::fclose(out);
    }
    int pages = 0;
    const double ours = bench.printText(megabyte, pages);
    const auto start = std::chrono::steady_clock::now();
    const int status =
        std::system(("cupsfilter -m application/pdf '" + file.string() + "' > /dev/null 2>&1").c_str());
    const double cups = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("1 MB text: %d pages in %.2f s; cupsfilter %.2f s%s; ratio %.2f\n", pages, ours, cups,
                status == 0 ? "" : " (failed)", cups > 0 ? ours / cups : 0.0);

    // Lines a page holds, from a first run.
    bench.printText(textOfLines(1000), pages);
    const int linesPerPage = pages > 0 ? 1000 / pages : 50;
    for (const int wanted : {100, 990}) {
        const double seconds = bench.printText(textOfLines(wanted * linesPerPage), pages);
        std::printf("text of %d pages: %.2f s, %.2f ms a page\n", pages, seconds, 1000.0 * seconds / pages);
    }
    printNotes();
    for (const int count : {100, 1000}) {
        const double seconds = bench.printList(count, batch++);
        std::printf("contact list of %d: %.2f s, %.3f ms a contact (%d pages), peak %.1f MiB\n", count,
                    seconds, 1000.0 * seconds / count, bench.spooler.pages, peakMiB());
        const double templated = bench.printTemplate(count, batch++);
        std::printf("template print of %d: %.2f s, %.3f ms a contact (%d pages), peak %.1f MiB\n", count,
                    templated, 1000.0 * templated / count, bench.spooler.pages, peakMiB());
    }
    printCards(bench, batch);
    printCompatibilityLatency(bench);
    if (const char* earlier = std::getenv("TEXT_PRINT_BENCH_EARLIER"))
        printVersus(fs::canonical("/proc/self/exe").string(), earlier);
    fs::remove_all(work);
    return 0;
}
