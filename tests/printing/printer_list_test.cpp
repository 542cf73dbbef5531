#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/bytes/data_file_source.h"
#include "core/text/app_language.h"
#include "printing/printer_list.h"
#include "printing/printer_manager.h"
#include "printing/queue_files.h"
#include "printing/support/printing_fixture.h"
#include "printing/support/queued_documents.h"
#include "settings/format_attributes.h"
#include "support/patience.h"
#include "support/posted_tasks.h"

namespace pelrano {
namespace {

using test::PrintingFixture;

// A printer list on its own, over the fixture's context: no queue files, no queue step, and no
// owner that makes it the settings' source of printer facts.
class PrinterListTest : public PrintingFixture {
protected:
    PrinterList& list()
    {
        if (!m_list)
            m_list = std::make_unique<PrinterList>(context());
        return *m_list;
    }
    // The printers' names in list order, the preview printer (named by the translation of
    // "PREVIEW", which the tests do not load) shown as "Preview".
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (std::int32_t i = 0; i < list().getPrinters().count(); ++i) {
            Printer* p = list().getPrinters().get(i);
            out.emplace_back(p->testFlag(PrinterFlag::preview) ? "Preview" : p->name.toMultiByte(65001));
        }
        return out;
    }
    Printer* preview()
    {
        for (std::int32_t i = 0; i < list().getPrinters().count(); ++i) {
            if (list().getPrinters().get(i)->testFlag(PrinterFlag::preview))
                return list().getPrinters().get(i);
        }
        return nullptr;
    }
    // Two printers; the documents given as {printer, batch, did, pnx}.
    std::vector<QueueDocument*> fill(const std::vector<test::QueuedDoc>& docs)
    {
        return test::addQueuedDocuments(list(), docs);
    }
    static std::vector<QueueDocument*> listed(List<QueueDocument>& documents)
    {
        return std::vector<QueueDocument*>(documents.items(), documents.items() + documents.count());
    }

private:
    std::unique_ptr<PrinterList> m_list;
};

TEST_F(PrinterListTest, SortedByNameIgnoringCaseWithPreview)
{
    spooler.add("gamma");
    spooler.add("alpha");
    spooler.add("Beta");
    list().buildPrinterList();
    std::vector<std::string> listed = names();
    std::erase(listed, "Preview");
    EXPECT_EQ(listed, (std::vector<std::string>{"alpha", "Beta", "gamma"}));
    ASSERT_NE(preview(), nullptr);
    EXPECT_EQ(preview()->name, AppLanguage::lookup("PREVIEW"));
    EXPECT_EQ(preview()->flags, PrinterFlag::installed | PrinterFlag::preview);
    EXPECT_EQ(list().printAccountingFlags, 0u);
    EXPECT_TRUE(logged("No FaxLib"));
    EXPECT_TRUE(logger.has("Printer count: 3"));
    EXPECT_TRUE(logger.has("Printer: ----- \"alpha\" -----"));
    EXPECT_TRUE(logger.has("buildPrinterList END"));
}

TEST_F(PrinterListTest, DuplexTraysAndFax)
{
    auto& duplex = spooler.add("Duplex", "ipp://localhost/fax");
    duplex.description.duplex = 1;
    duplex.description.trays = {"auto", "main", "", "abcdefghijklmnopqrstuvwxyz"};
    spooler.add("Plain");
    list().buildPrinterList();
    Printer* d = list().findPrinter("Duplex");
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->testFlag(PrinterFlag::duplex));
    // No fax service: a port naming a fax gives no fax bit.
    EXPECT_FALSE(d->testFlag(PrinterFlag::canFax));
    ASSERT_EQ(d->trays.count(), 3);
    EXPECT_EQ(d->trays.get(0)->name, UString("auto"));
    EXPECT_EQ(d->trays.get(2)->name, UString("abcdefghijklmnopqrstuvwx"));
    EXPECT_TRUE(logger.has("Duplex:r=1 Exists"));
    EXPECT_TRUE(logger.has("TrayCount:4"));
    EXPECT_TRUE(logger.has("   Tray:main"));
    Printer* p = list().findPrinter("Plain");
    EXPECT_EQ(p->flags, PrinterFlag::installed);
    EXPECT_EQ(p->trays.count(), 0);
    EXPECT_TRUE(logger.has("Duplex:r=0"));
    EXPECT_TRUE(logger.has("TrayCount:0"));
}

TEST_F(PrinterListTest, NoPrintersLeavesPreviewOrNothingInServiceMode)
{
    spooler.listError = 1283;
    list().buildPrinterList();
    EXPECT_EQ(names(), (std::vector<std::string>{"Preview"}));
    EXPECT_EQ(list().getPrinters().get(0)->trays.count(), 0);
    EXPECT_TRUE(logged("No printers found, error: 1283"));

    setServiceMode(true);
    list().buildPrinterList();
    EXPECT_TRUE(names().empty());
}

TEST_F(PrinterListTest, SettingsBitsAreLoggedNotCopied)
{
    spooler.add("Office");
    auto* entry = new PrinterSettings;
    entry->setPrinterName("Office");
    entry->setFlag(PrinterSettings::kHidden | PrinterSettings::kNeedsAuthentication, 1);
    preferences->printerSettingsList.append(entry);
    list().buildPrinterList();
    EXPECT_TRUE(logger.has("Hidden"));
    EXPECT_TRUE(logger.has("Needs authentication"));
    EXPECT_EQ(list().findPrinter("Office")->flags, PrinterFlag::installed);
}

TEST_F(PrinterListTest, RebuildDeletesEarlierPrintersAndTheirDocuments)
{
    spooler.add("Office");
    list().buildPrinterList();
    list().findPrinter("Office")->addDocument(new QueueDocument);
    list().buildPrinterList();
    EXPECT_EQ(list().countQueuedDocuments(), 0);
    EXPECT_EQ(list().getPrinters().count(), 2);
}

TEST_F(PrinterListTest, BatchDocumentsComePrinterByPrinterInQueueOrder)
{
    auto d = fill({{1, 7, 0, 0}, {0, 7, 0, 0}, {0, 8, 0, 0}, {1, 7, 0, 0}});
    List<QueueDocument> batch(true);
    list().getBatchDocuments(batch, 7);
    EXPECT_FALSE(batch.ownsItems());
    EXPECT_EQ(listed(batch), (std::vector<QueueDocument*>{d[1], d[0], d[3]}));

    List<QueueDocument> none(true);
    list().getBatchDocuments(none, 99);
    EXPECT_EQ(none.count(), 0);
    EXPECT_FALSE(none.ownsItems());

    List<QueueDocument> others;
    list().getOtherBatchDocuments(others, d[0]);
    EXPECT_EQ(listed(others), (std::vector<QueueDocument*>{d[1], d[3]}));
}

TEST_F(PrinterListTest, GroupsAreSameBatchAndSameNonZeroDid)
{
    auto d = fill(
        {{0, 1, 5, 0}, {0, 1, 5, 1}, {1, 1, 5, 2}, {0, 2, 5, 1}, {0, 1, 6, 1}, {0, 1, 0, 0}, {0, 1, 0, 0}});
    struct Case {
        int document;
        std::vector<int> group;
    } cases[] = {
        {0, {1, 2}}, // other parts of the batch, never itself, never batch 2's did 5
        {2, {0, 1}},
        {3, {}}, // alone in batch 2
        {5, {}}, // did 0 has no group, even beside another did 0
    };
    for (const Case& c : cases) {
        List<QueueDocument> group;
        list().getDocumentGroup(group, d[static_cast<std::size_t>(c.document)]);
        std::vector<QueueDocument*> expected;
        for (int i : c.group)
            expected.push_back(d[static_cast<std::size_t>(i)]);
        EXPECT_EQ(listed(group), expected) << "document " << c.document;
    }
}

// A document's state changes in one place: the queue holding it tells its listeners of the new
// state (the queue table redraws its row), and setting the state a document is in tells nobody.
TEST_F(PrinterListTest, AStateChangeIsHeardByTheQueueThatHoldsTheDocument)
{
    auto d = fill({{0, 1, 0, 0}, {1, 1, 0, 0}});
    // The second names its printer, as every queued print does; the first is found in its queue.
    d[1]->setPrinterName(UString("Second"));
    test::RecordingQueueListener first;
    test::RecordingQueueListener second;
    list().getPrinters().get(0)->addQueueListener(&first);
    list().getPrinters().get(1)->addQueueListener(&second);
    struct Case {
        int document;
        QueueStatus state;
        bool heardOnFirst;
        bool heardOnSecond;
    } const cases[] = {
        {0, QueueStatus::held, true, false},
        {1, QueueStatus::printing, false, true},
        {1, QueueStatus::printing, false, false}, // already printing
        {0, QueueStatus::queued, true, false},
        {1, QueueStatus{7}, false, true}, // a number no state has, as a queue file may hold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("document " + std::to_string(c.document) + " to " +
                     std::to_string(static_cast<std::int32_t>(c.state)));
        first.heard.clear();
        second.heard.clear();
        QueueDocument* document = d[static_cast<std::size_t>(c.document)];
        list().setDocumentState(*document, c.state);
        EXPECT_EQ(document->printStatus(), c.state);
        const auto heard = std::vector<std::pair<void*, std::int32_t>>{{document, kListItemReplaced}};
        EXPECT_EQ(first.heard, c.heardOnFirst ? heard : decltype(heard){});
        EXPECT_EQ(second.heard, c.heardOnSecond ? heard : decltype(heard){});
    }
    // Not queued yet: the state changes and no queue hears of it.
    QueueDocument loose;
    list().setDocumentState(loose, QueueStatus::authorising);
    EXPECT_EQ(loose.printStatus(), QueueStatus::authorising);
    EXPECT_TRUE(first.heard.empty());
    list().getPrinters().get(0)->removeQueueListener(&first);
    list().getPrinters().get(1)->removeQueueListener(&second);
}

TEST_F(PrinterListTest, PrinterLookupAndSummaries)
{
    auto d = fill({{0, 1, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0}});
    EXPECT_EQ(list().findPrinter("Second"), list().getPrinters().get(1));
    EXPECT_EQ(list().findPrinter("second"), nullptr);
    EXPECT_EQ(list().findPrinter("Third"), nullptr);
    EXPECT_EQ(list().countQueuedDocuments(), 3);
    d[0]->queueFilePath = "/var/queue/abc.pq";
    d[1]->queueFilePath = "C:\\Queue\\def.pq";
    StringList names;
    names.append(new UString("stale"));
    list().getQueuedFileNames(names);
    ASSERT_EQ(names.count(), 3);
    EXPECT_EQ(*names.get(0), UString("abc.pq"));
    EXPECT_EQ(*names.get(1), UString("def.pq"));
    EXPECT_EQ(*names.get(2), UString(""));
    list().deleteAllPrinters();
    list().getQueuedFileNames(names);
    EXPECT_EQ(names.count(), 0);
}

TEST_F(PrinterListTest, AddPrinterStampsItsSettingsEntry)
{
    auto* entry = new PrinterSettings;
    entry->setPrinterName("Office");
    entry->setLastUsedTime(1.0);
    preferences->printerSettingsList.append(entry);
    list().addPrinter(new Printer("Office"));
    EXPECT_GT(entry->lastUsedTime(), 1.0);
}

// The list keeps a batch as complete only while a queued document holds it: a completion
// without documents records nothing, and every completion of a batch goes when its last
// document is about to leave, not before.
TEST_F(PrinterListTest, CompletedBatchesLeaveWithTheirLastDocument)
{
    auto d = fill({{0, 3, 0, 0}, {1, 3, 0, 0}, {0, 4, 0, 0}});
    list().addCompletedBatch(3);
    list().addCompletedBatch(3);
    list().addCompletedBatch(4);
    list().addCompletedBatch(99);
    EXPECT_EQ(list().completedBatches().count(), 3);
    EXPECT_FALSE(list().hasCompletedBatch(99));

    list().dropCompletedBatch(*d[0]);
    EXPECT_TRUE(list().hasCompletedBatch(3)) << "another document of batch 3 is queued";
    EXPECT_EQ(list().completedBatches().count(), 3);
    // The queue's removal step drops the batch of the document it takes out, as above.
    QueueFiles files(context(), list());
    {
        const auto guard = list().queueLock();
        files.removeQueuedDocument(*list().getPrinters().get(0), 0);
    }
    list().dropCompletedBatch(*d[1]);
    EXPECT_FALSE(list().hasCompletedBatch(3));
    EXPECT_EQ(list().completedBatches().count(), 1) << "both completions of batch 3 went";
    EXPECT_TRUE(list().hasCompletedBatch(4));
}

// Loading builds the list, then runs the step its owner gives (the queue's reading), which finds
// the printers there; the plan of the next survey and the callers that waited come after it.
TEST_F(PrinterListTest, TheStepAfterTheBuildSeesTheList)
{
    std::vector<std::string> seen;
    const auto afterBuild = [&] {
        seen.emplace_back(list().findPrinter("Office") != nullptr ? "after build: Office"
                                                                  : "after build: none");
        logger.log(UString("after build"));
    };
    spooler.add("Office");
    list().load(afterBuild);
    EXPECT_EQ(seen, (std::vector<std::string>{"after build: Office"}));

    PrinterManagerContext empty = context();
    test::FakeSpooler none;
    empty.spooler = &none;
    PrinterList silent(empty);
    logger.lines.clear();
    silent.load([&] { logger.log(UString("after build")); });
    const auto at = [&](const std::string& text) {
        return std::find_if(logger.lines.begin(), logger.lines.end(),
                            [&](const std::string& line) { return line.find(text) != std::string::npos; }) -
               logger.lines.begin();
    };
    ASSERT_LT(at("looked for again"), static_cast<std::ptrdiff_t>(logger.lines.size()));
    EXPECT_LT(at("buildPrinterList END"), at("after build"));
    EXPECT_LT(at("after build"), at("looked for again"));

    PrinterList loading(context());
    test::PostedTasks posted;
    loading.startLoading(posted.poster(), [&] {
        seen.emplace_back(loading.findPrinter("Office") != nullptr ? "after load: Office"
                                                                   : "after load: none");
    });
    loading.whenPrintersLoaded([&] { seen.emplace_back("waiter"); });
    std::vector<std::function<void()>> tasks = posted.wait();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(seen.size(), 1u) << "nothing runs before the loop runs the posted end";
    tasks[0]();
    EXPECT_EQ(seen, (std::vector<std::string>{"after build: Office", "after load: Office", "waiter"}));
}

// The build ends by reading the cover sheets and building the format catalogue from the new
// list: the format entries, then one entry per printer in list order with its trays, and duplex
// offered by the page attributes because one printer has it.
TEST_F(PrinterListTest, FormatCatalogueFollowsTheList)
{
    auto& duplex = spooler.add("Duplex");
    duplex.description.duplex = 1;
    duplex.description.trays = {"auto", "main"};
    spooler.add("Plain");
    const std::string coverPages = preferences->programFolders().getCoverPagesDirectory().toMultiByte(65001);
    std::filesystem::create_directories(coverPages);
    test::writeWholeFile(coverPages + "/Memo.txt", "To <name>");
    manager().printerList().buildPrinterList();

    const FormatAttributesList& catalogue = preferences->getFormatAttributesList();
    const std::int32_t printerCount = manager().printerList().getPrinters().count();
    ASSERT_EQ(printerCount, 3);
    ASSERT_EQ(catalogue.size(), 6u + static_cast<std::size_t>(printerCount));
    for (std::int32_t i = 0; i < printerCount; ++i)
        EXPECT_EQ(catalogue[6 + static_cast<std::size_t>(i)]->name,
                  manager().printerList().getPrinters().get(i)->name);
    const auto entry = [&](const char* name) -> const FormatAttributes& {
        for (const auto& e : catalogue)
            if (e->name == UString(name))
                return *e;
        throw std::runtime_error(std::string("no catalogue entry ") + name);
    };
    const auto english = [](const char* key) { return AppLanguage::lookup(key, true); };

    const FormatAttributes& duplexEntry = entry("Duplex");
    ASSERT_EQ(duplexEntry.attributes.size(), 2u);
    EXPECT_EQ(duplexEntry.attributes[0]->name, english("TEMPLATE_PRINTER_TRAY"));
    EXPECT_EQ(duplexEntry.attributes[0]->options, (std::vector<UString>{UString("auto"), UString("main")}));
    EXPECT_EQ(duplexEntry.attributes[1]->name, english("TEMPLATE_FROM_NAME"));
    const FormatAttributes& plainEntry = entry("Plain");
    ASSERT_EQ(plainEntry.attributes.size(), 1u);
    EXPECT_EQ(plainEntry.attributes[0]->name, english("TEMPLATE_FROM_NAME"));

    EXPECT_EQ(entry("TEXT").attributes.back()->name, english("PRINT_DUPLEX"));
    EXPECT_EQ(entry("WIMG").attributes.back()->options, std::vector<UString>{UString("Memo")});
}

TEST_F(PrinterListTest, SettingsLoseThePrinterFactsWithTheManager)
{
    setServiceMode(true);
    spooler.add("Office");
    {
        PrinterManager local(context());
        local.printerList().buildPrinterList();
        ASSERT_EQ(preferences->getFormatAttributesList().size(), 7u);
        EXPECT_EQ(preferences->getFormatAttributesList().back()->name, UString("Office"));
    }
    preferences->buildFormatAttributes();
    EXPECT_EQ(preferences->getFormatAttributesList().size(), 6u);
}

// A printing system that gives its printer list only once the test lets it.
class HeldSpooler : public test::FakeSpooler {
public:
    bool listPrinters(std::vector<SpoolerPrinter>& out, std::int32_t& error) override
    {
        {
            std::unique_lock lock(m_mutex);
            askedOn = std::this_thread::get_id();
            m_changed.wait_for(lock, test::kPatience, [this] { return m_released; });
        }
        return FakeSpooler::listPrinters(out, error);
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

    std::thread::id askedOn;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
};

// The service's start: the printing system is asked on a worker while the loop goes on, and the
// list is built on the loop's thread, after which the callers that waited for it run in order.
TEST_F(PrinterListTest, LoadedBesideTheLoopThenBuiltOnItsThread)
{
    HeldSpooler held;
    held.add("Office").description.duplex = 1;
    PrinterManagerContext loading = context();
    loading.spooler = &held;
    PrinterManager printers(std::move(loading));
    test::PostedTasks posted;
    printers.startLoadingPrintersAndQueue(posted.poster());
    EXPECT_TRUE(printers.printerList().printersLoading())
        << "the start does not wait for the printing system";
    // The queue's reading removes body files left in its folder: none is made before it.
    DataFileSource early;
    EXPECT_FALSE(printers.files().openQueueBody(early));
    std::vector<int> order;
    printers.printerList().whenPrintersLoaded([&order] { order.push_back(1); });
    printers.printerList().whenPrintersLoaded([&order] { order.push_back(2); });

    held.release();
    std::vector<std::function<void()>> tasks = posted.wait();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_NE(held.askedOn, std::this_thread::get_id());
    EXPECT_TRUE(printers.printerList().printersLoading());
    EXPECT_EQ(printers.printerList().getPrinters().count(), 0)
        << "the list changes on the loop's thread only";
    EXPECT_TRUE(order.empty());

    tasks[0]();
    EXPECT_FALSE(printers.printerList().printersLoading());
    ASSERT_NE(printers.printerList().findPrinter("Office"), nullptr);
    EXPECT_TRUE(printers.printerList().findPrinter("Office")->testFlag(PrinterFlag::duplex));
    EXPECT_TRUE(logger.has("Printer count: 1"));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    DataFileSource body;
    EXPECT_TRUE(printers.files().openQueueBody(body));
    printers.printerList().whenPrintersLoaded([&order] { order.push_back(3); });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3})) << "once loaded, a caller runs at once";
}

// A printing system whose every description waits until all printers' descriptions have begun:
// described one after another, the first one gives up and answers nothing.
class TogetherSpooler : public test::FakeSpooler {
public:
    bool describePrinter(const UString& name, PrinterDescription& out, std::int32_t& error) override
    {
        {
            std::unique_lock lock(m_mutex);
            ++m_begun;
            m_changed.notify_all();
            if (!m_changed.wait_for(lock, test::kPatience, [this] { return m_begun == printers.size(); }))
                return false;
        }
        return FakeSpooler::describePrinter(name, out, error);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_begun = 0;
};

// The service's start asks for the printers' descriptions side by side, not one after another:
// the list is there once the slowest has answered. Each description stays with its printer.
TEST_F(PrinterListTest, TheServiceDescribesItsPrintersSideBySide)
{
    TogetherSpooler together;
    together.add("Office").description.duplex = 1;
    together.add("Lab");
    together.add("Hall").description.trays = {UString("main"), UString("photo")};
    PrinterManagerContext loading = context();
    loading.spooler = &together;
    PrinterManager printers(std::move(loading));
    test::PostedTasks posted;
    printers.startLoadingPrintersAndQueue(posted.poster());
    std::vector<std::function<void()>> tasks = posted.wait();
    ASSERT_EQ(tasks.size(), 1u);
    tasks[0]();
    EXPECT_TRUE(logger.has("Printer count: 3"));
    ASSERT_NE(printers.printerList().findPrinter("Office"), nullptr);
    ASSERT_NE(printers.printerList().findPrinter("Lab"), nullptr);
    ASSERT_NE(printers.printerList().findPrinter("Hall"), nullptr);
    EXPECT_TRUE(printers.printerList().findPrinter("Office")->testFlag(PrinterFlag::duplex));
    EXPECT_FALSE(printers.printerList().findPrinter("Lab")->testFlag(PrinterFlag::duplex));
    EXPECT_EQ(printers.printerList().findPrinter("Hall")->trays.count(), 2);
    EXPECT_EQ(printers.printerList().findPrinter("Office")->trays.count(), 0);
    EXPECT_FALSE(logger.has("Duplex:r=-1")) << "every printer was described";
}

} // namespace
} // namespace pelrano
