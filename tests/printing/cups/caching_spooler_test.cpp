// The kept printer descriptions: one question per printer and sheet until the next queue pass,
// dropped when the printing system reports a change (a failed call for the printer, the system
// found unreachable); failed answers are not kept.
#include "printing/cups/caching_spooler.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "core/text/app_exception.h"
#include "printing/support/fake_spooler.h"

namespace pelrano::test {
namespace {

// The fake printing system, counting the questions it answers.
class CountingSpooler : public FakeSpooler {
public:
    bool describePrinter(const UString& name, PrinterDescription& out, std::int32_t& error) override
    {
        ++descriptions;
        return FakeSpooler::describePrinter(name, out, error);
    }
    bool findMedia(const UString& printer, double widthMm, double lengthMm, PrinterMedia& out) override
    {
        ++media;
        return FakeSpooler::findMedia(printer, widthMm, lengthMm, out);
    }
    std::int32_t submitDocument(const SpoolJob& job) override
    {
        if (refuseJobs)
            throwAppException(AppException(kErrExternalPrint, "Create job: printer gone"));
        return FakeSpooler::submitDocument(job);
    }

    int descriptions = 0;
    int media = 0;
    bool refuseJobs = false;
};

class CachingSpoolerTest : public ::testing::Test {
public:
    CachingSpoolerTest()
    {
        system.add("Office");
        system.add("Lab");
    }

    bool describe(const char* name)
    {
        PrinterDescription description;
        std::int32_t error = 0;
        return cache.describePrinter(UString(name), description, error);
    }

    CountingSpooler system;
    CachingSpooler cache{system};
};

TEST_F(CachingSpoolerTest, EachPrinterIsDescribedOncePerPass)
{
    cache.beginQueuePass();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(describe("Office"));
        EXPECT_TRUE(describe("Lab"));
    }
    EXPECT_EQ(system.descriptions, 2);
    PrinterMedia media;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(cache.findMedia(UString("Office"), 100, 150, media));
    EXPECT_TRUE(cache.findMedia(UString("Office"), 210, 297, media));
    EXPECT_EQ(system.media, 2);
    EXPECT_EQ(media.widthMm, 210);

    cache.beginQueuePass();
    EXPECT_TRUE(describe("Office"));
    EXPECT_TRUE(cache.findMedia(UString("Office"), 100, 150, media));
    EXPECT_EQ(system.descriptions, 3);
    EXPECT_EQ(system.media, 3);
}

TEST_F(CachingSpoolerTest, KeptDescriptionIsTheSystemsAnswer)
{
    system.printers[0].description.trays = {UString("Upper"), UString("Lower")};
    system.printers[0].description.duplex = 1;
    PrinterDescription first;
    PrinterDescription kept;
    std::int32_t error = 7;
    ASSERT_TRUE(cache.describePrinter(UString("Office"), first, error));
    error = 7;
    ASSERT_TRUE(cache.describePrinter(UString("Office"), kept, error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(kept.trays.size(), 2u);
    EXPECT_EQ(kept.duplex, 1);
    EXPECT_EQ(kept.media.name, first.media.name);
}

// What the printing system reports as a change drops what was kept.
TEST_F(CachingSpoolerTest, ChangesReportedByTheSystemDropTheKeptAnswers)
{
    struct Case {
        const char* change;
        std::function<void(CachingSpoolerTest&)> report;
        int officeAskedAgain; // 1: Office is asked again
        int labAskedAgain;
    };
    const std::vector<Case> cases = {
        {"a job for the printer refused",
         [](CachingSpoolerTest& t) {
             t.system.refuseJobs = true;
             SpoolJob job;
             job.printer = UString("Office");
             EXPECT_THROW(t.cache.submitDocument(job), CException);
             t.system.refuseJobs = false;
         },
         1, 0},
        {"the system found unreachable", [](CachingSpoolerTest& t) { ++t.system.unreachable; }, 1, 1},
        {"a job printed",
         [](CachingSpoolerTest& t) {
             SpoolJob job;
             job.printer = UString("Office");
             t.cache.submitDocument(job);
         },
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        cache.beginQueuePass();
        describe("Office");
        describe("Lab");
        const int office = system.descriptions;
        c.report(*this);
        describe("Office");
        EXPECT_EQ(system.descriptions - office, c.officeAskedAgain);
        describe("Lab");
        EXPECT_EQ(system.descriptions - office - c.officeAskedAgain, c.labAskedAgain);
    }
}

TEST_F(CachingSpoolerTest, FailedAnswersAreAskedAgain)
{
    EXPECT_FALSE(describe("Nowhere"));
    EXPECT_FALSE(describe("Nowhere"));
    EXPECT_EQ(system.descriptions, 2);

    // A printer that went away between two questions is not answered from what was kept.
    EXPECT_TRUE(describe("Lab"));
    system.printers.pop_back();
    cache.beginQueuePass();
    EXPECT_FALSE(describe("Lab"));
    EXPECT_FALSE(describe("Lab"));
    EXPECT_EQ(system.descriptions, 5);
}

// Every job passes the send gate set last before the printing system sees it; one that raises
// keeps the job from the system, and an empty one lets every job pass.
TEST_F(CachingSpoolerTest, EveryJobPassesTheSendGateFirst)
{
    SpoolJob job;
    job.printer = UString("Office");
    // The jobs the system had when the gate ran.
    std::vector<std::size_t> seen;
    bool refuse = false;
    cache.setSendGate([&] {
        seen.push_back(system.jobs.size());
        if (refuse)
            throwAppException(AppException(kErrFileSave, "not on disk"));
    });
    cache.submitDocument(job);
    refuse = true;
    EXPECT_THROW(cache.submitDocument(job), AppException);
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1})) << "the gate runs before the job goes";
    EXPECT_EQ(system.jobs.size(), 1u);
    cache.setSendGate({});
    cache.submitDocument(job);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(system.jobs.size(), 2u);
}

} // namespace
} // namespace pelrano::test
