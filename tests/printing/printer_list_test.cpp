#include <gtest/gtest.h>

#include "core/app_language.h"
#include "printing/printer_manager.h"
#include "printing/support/printing_fixture.h"

namespace pelrano {
namespace {

using test::PrintingFixture;

class PrinterListTest : public PrintingFixture {
protected:
    // The printers' names in list order, the preview printer (named by the translation of
    // "PREVIEW", which the tests do not load) shown as "Preview".
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (std::int32_t i = 0; i < manager().printers.count(); ++i) {
            Printer* p = manager().printers.get(i);
            out.emplace_back(p->testFlag(PrinterFlag::preview) ? "Preview" : p->name.toMultiByte(65001));
        }
        return out;
    }
    Printer* preview()
    {
        for (std::int32_t i = 0; i < manager().printers.count(); ++i) {
            if (manager().printers.get(i)->testFlag(PrinterFlag::preview))
                return manager().printers.get(i);
        }
        return nullptr;
    }
};

TEST_F(PrinterListTest, SortedByNameIgnoringCaseWithPreview)
{
    spooler.add("gamma");
    spooler.add("alpha");
    spooler.add("Beta");
    manager().buildPrinterList();
    std::vector<std::string> listed = names();
    std::erase(listed, "Preview");
    EXPECT_EQ(listed, (std::vector<std::string>{"alpha", "Beta", "gamma"}));
    ASSERT_NE(preview(), nullptr);
    EXPECT_EQ(preview()->name, AppLanguage::lookup("PREVIEW"));
    EXPECT_EQ(preview()->flags, PrinterFlag::installed | PrinterFlag::preview);
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(manager().printAccountingFlags, 0u);
    EXPECT_TRUE(frameworkLogged("No FaxLib"));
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
    manager().buildPrinterList();
    Printer* d = manager().findPrinter("Duplex");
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
    Printer* p = manager().findPrinter("Plain");
    EXPECT_EQ(p->flags, PrinterFlag::installed);
    EXPECT_EQ(p->trays.count(), 0);
    EXPECT_TRUE(logger.has("Duplex:r=0"));
    EXPECT_TRUE(logger.has("TrayCount:0"));
}

TEST_F(PrinterListTest, NoPrintersLeavesPreviewOrNothingInServiceMode)
{
    spooler.listError = 1283;
    manager().buildPrinterList();
    EXPECT_EQ(names(), (std::vector<std::string>{"Preview"}));
    EXPECT_EQ(manager().printers.get(0)->trays.count(), 0);
    EXPECT_TRUE(frameworkLogged("No printers found, error: 1283"));

    setServiceMode(true);
    manager().buildPrinterList();
    EXPECT_TRUE(names().empty());
}

TEST_F(PrinterListTest, SettingsBitsAreLoggedNotCopied)
{
    spooler.add("Office");
    auto* entry = new PrinterSettings;
    entry->setPrinterName("Office");
    entry->setFlag(PrinterSettings::kHidden | PrinterSettings::kNeedsAuthentication, 1);
    preferences->printerSettingsList.append(entry);
    manager().buildPrinterList();
    EXPECT_TRUE(logger.has("Hidden"));
    EXPECT_TRUE(logger.has("Needs authentication"));
    EXPECT_EQ(manager().findPrinter("Office")->flags, PrinterFlag::installed);
}

TEST_F(PrinterListTest, RebuildDeletesEarlierPrintersAndTheirDocuments)
{
    spooler.add("Office");
    manager().buildPrinterList();
    manager().findPrinter("Office")->addDocument(new QueueDocument);
    manager().buildPrinterList();
    EXPECT_EQ(manager().countQueuedDocuments(), 0);
    EXPECT_EQ(manager().printers.count(), 2);
}

} // namespace
} // namespace pelrano
