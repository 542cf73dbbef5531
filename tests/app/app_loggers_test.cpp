// The logger family: the text forms every logger shares, status periods and the main logger's
// message display.
#include <gtest/gtest.h>

#include "app/app_loggers.h"
#include "core/bytes/data_buffer.h"
#include "core/errors/c_exception.h"
#include "core/text/app_exception.h"

namespace pelrano::test {
namespace {

class Recording : public Logger {
public:
    using Logger::log;
    void log(const UString& line) override { lines.emplace_back(line.toMultiByte(65001)); }
    std::vector<std::string> lines;
};

class FakeDisplay : public MessageDisplay {
public:
    void clearMessages() override { ++clears; }
    void setAreaVisible(bool visible) override { events.push_back(visible ? "show" : "hide"); }
    int clears = 0;
    std::vector<std::string> events;
};

TEST(LoggerTest, TextForms)
{
    Recording logger;
    logger.logWithNumber("Copies", 3);
    logger.logWithNumber("Never", -1);
    logger.logException("Printing", AppException(125, UString("Couldn't save file to disk")));
    logger.logException(UString("Quiet"), AppException(-1, UString("cancelled")));
    logger.logException("Quiet too", AppException(kErrAborted, "Got maxLen"));
    logger.logException("Banners", AppException(kErrZip, "Banner archive too large"));
    logger.logException("Framework", CException(-108, 7));
    UString wide(u"Gr\u00FC\u00DFe \u65E5\u672C");
    wide.setCodePage(65001);
    logger.log(wide);
    DataBuffer source;
    source.appendText(wide, true);
    logger.log(source);
    EXPECT_EQ(logger.lines,
              (std::vector<std::string>{"Copies: 3", "Printing: Couldn't save file to disk 125",
                                        "Banners: Banner archive too large 145", "Framework: 7 -108",
                                        "Gr\xC3\xBC\xC3\x9F"
                                        "e \xE6\x97\xA5\xE6\x9C\xAC",
                                        "Gr\xC3\xBC\xC3\x9F"
                                        "e \xE6\x97\xA5\xE6\x9C\xAC"}));
}

TEST(LoggerTest, MainLoggerShowsVerboseLinesOnlyDuringAStatusPeriod)
{
    Recording file;
    std::vector<std::string> pane;
    FakeDisplay display;
    MainWindowLogger logger(
        file, [&](const UString& line) { pane.emplace_back(line.toMultiByte(65001)); }, false);
    logger.setDisplay(&display);

    logger.logVerbose(UString("before"));
    logger.endStatus(); // unmatched: nothing
    EXPECT_EQ(logger.statusCount(), 0);
    logger.beginStatus();
    logger.beginStatus();
    logger.log(UString("plain"));
    logger.logVerbose(UString("one"));
    logger.logVerbose(UString("two"));
    logger.endStatus();
    EXPECT_EQ(display.events, (std::vector<std::string>{"show"})) << "the period is still open";
    logger.endStatus();
    EXPECT_EQ(pane, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(file.lines, (std::vector<std::string>{"before", "plain", "one", "two"}));
    EXPECT_EQ(display.clears, 1);
    EXPECT_EQ(display.events, (std::vector<std::string>{"show"}))
        << "a period that showed a line keeps the area";

    // A period that shows nothing hides the area at its end.
    logger.beginStatus();
    logger.log(UString("plain only"));
    logger.endStatus();
    EXPECT_EQ(display.events, (std::vector<std::string>{"show", "hide"}));
    EXPECT_EQ(display.clears, 2);

    // Service mode: a plain forwarding logger.
    Recording serviceFile;
    std::vector<std::string> servicePane;
    FakeDisplay serviceDisplay;
    MainWindowLogger service(
        serviceFile, [&](const UString& line) { servicePane.emplace_back(line.toMultiByte(65001)); }, true);
    service.setDisplay(&serviceDisplay);
    service.beginStatus();
    service.logVerbose(UString("printing"));
    service.endStatus();
    EXPECT_TRUE(servicePane.empty());
    EXPECT_EQ(serviceDisplay.clears, 0);
    EXPECT_TRUE(serviceDisplay.events.empty());
    EXPECT_EQ(serviceFile.lines, (std::vector<std::string>{"printing"}));
}

} // namespace
} // namespace pelrano::test
