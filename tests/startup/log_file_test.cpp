#include "startup/log_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/system/version.h"
#include "core/text/app_hooks.h"
#include "core/text/ustring.h"
#include "support/log_file_lines.h"
#include "support/test_files.h"
#include "support/text_pattern.h"

namespace pelrano {
namespace {

using test::fileExists;
using test::logFileTexts;
using test::logLineText;
using test::readWholeFile;
using test::splitLogLines;
using test::TempFolder;

LogFileSetup setupIn(const std::string& folder, bool service = false)
{
    LogFileSetup setup;
    setup.serviceMode = service;
    setup.dataFolder = folder;
    setup.fallbackFolder = folder;
    setup.programPath = "/opt/pelrano/bin/pelrano";
    setup.osText = "Linux OS: 6.1.0 Test OS";
    return setup;
}

TEST(LogFile, PrefixFormats)
{
    struct Case {
        int h, m, s;
        pid_t thread;
        const char* expected;
    };
    const Case cases[] = {
        {9, 5, 7, 0, "9:05:07 "},
        {9, 5, 7, 1234, "9:05:07 1234 "},
        {0, 0, 0, 0, "0:00:00 "},
        {23, 59, 59, 4194304, "23:59:59 4194304 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogFile::formatPrefix(c.h, c.m, c.s, c.thread), c.expected);
}

TEST(LogFile, HeaderAndLineFormatOnMainAndOtherThreads)
{
    TempFolder folder;
    LogFile log;
    log.open(setupIn(folder.dir()));
    log.line("from main");
    pid_t workerId = 0;
    std::thread([&] {
        workerId = ::gettid();
        log.line("from worker");
    }).join();
    log.close();

    EXPECT_EQ(log.path(), folder.dir() + "log.txt");
    std::vector<std::string> lines = splitLogLines(readWholeFile(log.path()));
    ASSERT_EQ(lines.size(), 7u);
    const test::TextPattern mainLine(R"(^\d{1,2}:\d\d:\d\d [^\d].*)");
    EXPECT_EQ(logLineText(lines[0]), "Application started");
    // The library's own compile date: not necessarily the day this test was compiled.
    EXPECT_TRUE(test::TextPattern(R"(Built: [A-Z][a-z]{2} [ \d]\d \d{4} v)" + std::string(kProgramVersion) +
                                  " Linux OS: 6\\.1\\.0 Test OS")
                    .matches(logLineText(lines[1])))
        << "the build date, the version and the system: " << lines[1];
    EXPECT_EQ(logLineText(lines[2]), "/opt/pelrano/bin/pelrano");
    EXPECT_EQ(logLineText(lines[3]), "App Data dir=\"" + folder.dir() + "\"");
    EXPECT_EQ(logLineText(lines[4]), "from main");
    EXPECT_TRUE(mainLine.matches(lines[4])) << lines[4];
    EXPECT_TRUE(test::TextPattern(R"(^\d{1,2}:\d\d:\d\d )" + std::to_string(workerId) + " from worker$")
                    .matches(lines[5]))
        << lines[5];
    EXPECT_EQ(logLineText(lines[6]), "Log finished");
}

TEST(LogFile, ServiceLogNameAndNotes)
{
    TempFolder folder;
    LogFile log;
    LogFileSetup setup = setupIn(folder.dir(), true);
    setup.notes = "Invalid XDG_DATA_HOME relative\n";
    log.open(setup);
    log.close();
    EXPECT_EQ(log.path(), folder.dir() + "logService.txt");
    std::vector<std::string> lines = splitLogLines(readWholeFile(log.path()));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(logLineText(lines[0]), "Service started");
    EXPECT_EQ(logLineText(lines[4]), "Invalid XDG_DATA_HOME relative\n");
}

TEST(LogFile, RunningMarkerTellsAnUncleanExit)
{
    TempFolder folder;
    std::string marker = folder.dir() + "running.txt";
    {
        LogFile clean;
        clean.open(setupIn(folder.dir()));
        EXPECT_TRUE(fileExists(marker));
        EXPECT_FALSE(clean.isVerbose());
        clean.verbose("not written");
        clean.close();
        EXPECT_FALSE(fileExists(marker));
        std::string text = readWholeFile(clean.path());
        EXPECT_EQ(text.find("Didn't exit last time"), std::string::npos);
        EXPECT_EQ(text.find("not written"), std::string::npos);
    }
    {
        LogFile crashed; // never closed: the process "dies" with the marker in place
        crashed.open(setupIn(folder.dir()));
        crashed.line("last words");
    }
    EXPECT_TRUE(fileExists(marker));
    EXPECT_NE(readWholeFile(folder.dir() + "log.txt").find("last words\r\n"), std::string::npos)
        << "every line is in the file as soon as it is logged";

    LogFile next;
    next.open(setupIn(folder.dir()));
    EXPECT_TRUE(next.isVerbose());
    next.verbose("verbose line");
    next.close();
    std::vector<std::string> lines = splitLogLines(readWholeFile(next.path()));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(logLineText(lines[4]), "Didn't exit last time") << "right after the header";
    EXPECT_EQ(logLineText(lines[5]), "verbose line");
    EXPECT_EQ(readWholeFile(next.path()).find("last words"), std::string::npos)
        << "each run starts a fresh log";
    EXPECT_FALSE(fileExists(marker));
}

TEST(LogFile, MarkerFolderCountsAsMarker)
{
    TempFolder folder;
    ASSERT_EQ(::mkdir((folder.dir() + "running.txt").c_str(), 0700), 0);
    LogFile log;
    log.open(setupIn(folder.dir()));
    EXPECT_TRUE(log.isVerbose());
    log.close();
}

TEST(LogFile, FallsBackWhenTheDataFolderRefusesTheLog)
{
    TempFolder fallback;
    // An old log left in the fallback folder by an earlier run goes.
    {
        LogFile old;
        old.open(setupIn(fallback.dir()));
        old.line("old run");
        old.close();
    }

    LogFile log;
    LogFileSetup setup = setupIn("/nonexistent-pelrano-folder/");
    setup.fallbackFolder = fallback.dir();
    log.open(setup);
    log.close();
    EXPECT_EQ(log.dataFolder(), fallback.dir());
    EXPECT_EQ(log.path(), fallback.dir() + "log.txt");
    std::string text = readWholeFile(log.path());
    EXPECT_NE(text.find("App Data dir=\"" + fallback.dir() + "\""), std::string::npos);
    EXPECT_EQ(text.find("old run"), std::string::npos);
}

TEST(LogFile, NoFolderAtAllDropsEveryLine)
{
    LogFile log;
    LogFileSetup setup = setupIn("/nonexistent-pelrano-folder/");
    setup.fallbackFolder = "/nonexistent-pelrano-fallback/";
    log.open(setup);
    EXPECT_FALSE(log.isOpen());
    log.line("dropped");
    log.close();
}

TEST(LogFile, LinesFromManyThreadsAreAllWrittenWhole)
{
    TempFolder folder;
    LogFile log;
    log.open(setupIn(folder.dir()));
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i)
                log.line(("thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                          std::string(64, static_cast<char>('a' + t)))
                             .c_str());
        });
    for (auto& thread : threads)
        thread.join();
    log.close();

    std::set<std::string> seen;
    const test::TextPattern workerLine(R"(^\d{1,2}:\d\d:\d\d \d+ (thread (\d) line \d+ ([a-h])\3{63})$)");
    for (const std::string& line : splitLogLines(readWholeFile(log.path()))) {
        const test::TextMatch match = workerLine.match(line);
        if (!match.empty())
            seen.insert(match[1]);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines)) << "no line lost or mixed";
}

// The previous run's log is kept under its own name, apart from this run's roll-over: a run
// that fills its log past the limit does not push the previous run's (a crash's evidence) out.
// The run before the previous one is gone.
TEST(LogFile, PreviousRunIsKeptBesideTheNewLog)
{
    TempFolder folder;
    for (const char* run : {"first run", "second run", "third run"}) {
        LogFileSetup setup = setupIn(folder.dir());
        setup.sizeLimit = 2048;
        LogFile log;
        log.open(setup);
        log.line(run);
        for (int i = 0; i < 100; ++i)
            log.line((std::string(run) + " filler " + std::to_string(i)).c_str());
        log.close();
    }
    const std::string previous = readWholeFile(folder.dir() + "log.txt" + LogFile::kPreviousRunSuffix);
    EXPECT_NE(previous.find("second run filler 99\r\n"), std::string::npos);
    EXPECT_EQ(previous.find("first run"), std::string::npos);
    EXPECT_EQ(previous.find("third run"), std::string::npos);
    EXPECT_EQ(readWholeFile(folder.dir() + "log.txt" + LogFile::kPreviousSuffix).find("second run"),
              std::string::npos)
        << "the roll-over holds this run's lines only";
    EXPECT_NE(readWholeFile(folder.dir() + "log.txt").find("third run filler 99\r\n"), std::string::npos);
    // The service's group reads the logs; nobody else.
    for (const std::string name : {"log.txt", "log.txt.1", "log.txt.2"}) {
        struct stat st {};
        ASSERT_EQ(::stat((folder.dir() + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0640u) << name;
    }
}

// Past its size limit the log moves to ".1" and goes on in a fresh file that says so; no line
// is lost or cut.
TEST(LogFile, RollsOverPastItsSizeLimit)
{
    TempFolder folder;
    LogFileSetup setup = setupIn(folder.dir());
    setup.sizeLimit = 4096;
    LogFile log;
    log.open(setup);
    constexpr int kLines = 150; // about 6 KB
    for (int i = 0; i < kLines; ++i)
        log.line(("line " + std::to_string(i) + " " + std::string(30, 'x')).c_str());
    const std::string earlier = readWholeFile(log.path() + LogFile::kPreviousSuffix);
    const std::string current = readWholeFile(log.path());
    EXPECT_LE(earlier.size(), 4096u);
    EXPECT_LE(current.size(), 4096u);
    EXPECT_NE(current.find("Log continued; the earlier lines are in " + log.path() + ".1\r\n"),
              std::string::npos);
    std::set<int> seen;
    const test::TextPattern numbered(R"(line (\d+) x{30})");
    for (const std::string& text : {earlier, current})
        for (const std::string& line : splitLogLines(text)) {
            const test::TextMatch match = numbered.match(logLineText(line));
            if (!match.empty())
                seen.insert(std::stoi(match[1]));
        }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kLines));
    log.close();
}

// A log in its own folder whose counting of repeated lines runs on a clock the test steps.
struct SteppedLog {
    explicit SteppedLog(bool service = false)
    {
        LogFileSetup setup = setupIn(folder.dir(), service);
        setup.monotonicMillis = [this] { return now; };
        log.open(setup);
    }
    TempFolder folder;
    std::int64_t now = 1000;
    LogFile log;
};

// A peer connecting again and again leaves one pair of lines a minute, with the count of those
// not written; other peers and other lines are written as they come.
TEST(LogFile, RepeatedConnectionLinesAreCounted)
{
    SteppedLog stepped;
    LogFile& log = stepped.log;
    std::int64_t& now = stepped.now;
    for (int i = 0; i < 100; ++i) {
        log.line("Connected to 10.0.0.9");
        log.line("PrintRequest batch=1");
        log.line("Connection closed");
        now += 100;
    }
    log.line("Connected to 10.0.0.7");
    now += LogFile::kRepeatWindowMillis;
    log.line("Connected to 10.0.0.9");
    log.line("Connected to 10.0.0.9");
    log.close();

    const std::vector<std::string> texts = logFileTexts(log.path());
    const auto count = [&](const std::string& text) { return std::count(texts.begin(), texts.end(), text); };
    EXPECT_EQ(count("Connected to 10.0.0.9"), 1);
    EXPECT_EQ(count("Connection closed"), 1);
    EXPECT_EQ(count("PrintRequest batch=1"), 100);
    EXPECT_EQ(count("Connected to 10.0.0.7"), 1);
    const test::TextPattern again(R"(Connected to 10\.0\.0\.9 \(99 more since \d{1,2}:\d\d:\d\d\))");
    const test::TextPattern atClose(R"(Connection closed: 99 more since \d{1,2}:\d\d:\d\d)");
    const test::TextPattern leftAtClose(R"(Connected to 10\.0\.0\.9: 1 more since \d{1,2}:\d\d:\d\d)");
    for (const test::TextPattern* expected : {&again, &atClose, &leftAtClose})
        EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                                [&](const std::string& text) { return expected->matches(text); }),
                  1);
}

// A flood of authorisation checks not run (busy: the account's pace, a full line of checks) leaves
// the first refusal of each source a minute and the count of the rest, as repeated connection
// lines do: 20 addresses refused 50 times a second each for 40 s write a few lines, not 40,000.
// Checks that ran are written each.
TEST(LogFile, RefusalFloodsAreCountedPerSource)
{
    SteppedLog stepped{true};
    LogFile& log = stepped.log;
    std::int64_t& now = stepped.now;
    const auto refusal = [](int source, bool ofAccount) {
        return std::string("Printer authorisation, type=2, result=Busy - ") +
               (ofAccount ? "too many failed checks of this account, from "
                          : "too many checks waiting, from ") +
               "192.0.2." + std::to_string(source);
    };
    constexpr int kSources = 20;
    for (int tick = 0; tick < 40 * 50; ++tick) {
        for (int source = 0; source < kSources; ++source)
            log.line(refusal(source, tick % 2 == 0).c_str());
        if (tick % 500 == 0)
            log.line("Printer authorisation, type=2, result=Failed - Invalid username or password");
        now += 20;
    }
    log.close();

    const std::vector<std::string> texts = logFileTexts(log.path());
    const auto count = [&](const std::string& text) { return std::count(texts.begin(), texts.end(), text); };
    EXPECT_LE(texts.size(), 120u) << "lines written";
    const test::TextPattern dot(R"(\.)");
    for (int source = 0; source < kSources; ++source) {
        for (const bool ofAccount : {false, true}) {
            EXPECT_EQ(count(refusal(source, ofAccount)), 1) << source;
            const test::TextPattern counted(
                dot.replaceAll(refusal(source, ofAccount), R"(\.)") +
                R"((?: \(\d+ more since \d{1,2}:\d\d:\d\d\)|: \d+ more since \d{1,2}:\d\d:\d\d))");
            EXPECT_GE(std::count_if(texts.begin(), texts.end(),
                                    [&](const std::string& text) { return counted.matches(text); }),
                      1)
                << source;
        }
    }
    EXPECT_EQ(count("Printer authorisation, type=2, result=Failed - Invalid username or password"), 4);
}

// Refusals from more sources than the table of counted lines holds: the counts are written when
// it fills, none is lost, and the table starts afresh.
TEST(LogFile, CountedLinesOfVeryManySourcesAreWrittenWhenTheTableFills)
{
    SteppedLog stepped{true};
    LogFile& log = stepped.log;
    std::int64_t& now = stepped.now;
    const std::size_t sources = 2 * LogFile::kMaxRepeatedLines + 10;
    for (std::size_t source = 0; source < sources; ++source) {
        const std::string line =
            "Printer authorisation, type=0, result=Failed - too many checks from 2001:db8::" +
            std::to_string(source);
        log.line(line.c_str());
        log.line(line.c_str());
        now += 1;
    }
    log.close();
    std::size_t written = 0;
    std::size_t counted = 0;
    for (const std::string& line : splitLogLines(readWholeFile(log.path()))) {
        const std::string text = logLineText(line);
        if (text.find("too many checks from") == std::string::npos)
            continue;
        if (text.find(": 1 more since ") != std::string::npos)
            ++counted;
        else
            ++written;
    }
    EXPECT_EQ(written, sources);
    EXPECT_EQ(counted, sources);
}

// A source's lines are counted by source and kind, whatever their text: its first lines of a
// kind are written, the rest counted and written one a window with the count, until it has been
// quiet for a window. Other sources and kinds, and lines without a source, go on as they come.
TEST(LogFile, LinesOfASourceAreCountedPerSourceAndKind)
{
    SteppedLog stepped;
    LogFile& log = stepped.log;
    std::int64_t& now = stepped.now;
    const auto request = [&log](const char* source, int batch) {
        const std::string text = "Got request  batch=" + std::to_string(batch) + " pAuth";
        log.sourceLine(source, "Got request pAuth", text);
    };
    constexpr int kFirst = LogFile::kFirstSourceLines;
    // Ten a second for 100 s: the first lines, one with the count when the window has passed,
    // and the rest counted.
    for (int i = 0; i < 1000; ++i) {
        request("192.0.2.1", i);
        if (i < 5)
            request("192.0.2.2", 5000 + i);
        if (i < 3)
            log.sourceLine("192.0.2.1", "Model", "Model:pel version:5.10 z:Y");
        if (i < 100)
            log.sourceLine("", "Got request printerList", "Got request  batch=7 printerList");
        now += 100;
    }
    // Quiet for a window: its first lines are written again.
    now += 2 * LogFile::kRepeatWindowMillis;
    for (int i = 2000; i < 2000 + kFirst; ++i)
        request("192.0.2.1", i);
    request("192.0.2.1", 9999);
    log.close();

    const std::vector<std::string> texts = logFileTexts(log.path());
    const auto written = [&](const std::string& pattern) {
        const test::TextPattern expected(pattern);
        return std::count_if(texts.begin(), texts.end(),
                             [&](const std::string& text) { return expected.matches(text); });
    };
    const std::string time = R"(\d{1,2}:\d\d:\d\d)";
    const test::TextPattern plain(R"(Got request  batch=(\d+) pAuth)");
    std::vector<int> plainBatches;
    for (const std::string& text : texts) {
        const test::TextMatch match = plain.match(text);
        if (!match.empty())
            plainBatches.push_back(std::stoi(match[1]));
    }
    std::vector<int> expected;
    for (int i = 0; i < kFirst; ++i)
        expected.push_back(i);
    for (int i = 5000; i < 5005; ++i)
        expected.push_back(i);
    for (int i = 2001; i < 2000 + kFirst; ++i)
        expected.push_back(i);
    std::sort(plainBatches.begin(), plainBatches.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(plainBatches, expected) << "the first lines of each source, and again after a quiet window";
    const std::string from = R"( more from 192\.0\.2\.1 since )" + time + R"(\))";
    EXPECT_EQ(written(R"(Got request  batch=600 pAuth \(590)" + from), 1);
    EXPECT_EQ(written(R"(Got request  batch=2000 pAuth \(399)" + from), 1);
    EXPECT_EQ(written(R"(Got request pAuth from 192\.0\.2\.1: 1 more since )" + time), 1)
        << "the one past the first lines again, written at the close";
    EXPECT_EQ(written(R"(Got request pAuth from 192\.0\.2\.2.*)"), 0) << "its five were all written";
    EXPECT_EQ(written(R"(Model:pel version:5\.10 z:Y)"), 3);
    EXPECT_EQ(written(R"(Got request  batch=7 printerList)"), 100)
        << "a line without a source is written each";
}

// The log hook writes to the log: UStrings as UTF-8, other texts unchanged, verbose lines only
// while verbose logging is on.
TEST(LogFile, ReceivesTheLogLines)
{
    for (const bool verbose : {false, true}) {
        TempFolder folder;
        // With verbose logging: a run that did not close its log left its marker.
        if (verbose) {
            ASSERT_EQ(::mkdir((folder.dir() + LogFile::kRunningMarkerName).c_str(), 0700), 0);
        }
        LogFile log;
        log.open(setupIn(folder.dir()));
        ASSERT_EQ(log.isVerbose(), verbose);
        sendLogLinesTo(log);
        logCoreLine(UString(u"Gr\u00FC\u00DFe"));
        logCoreVerbose("quiet");
        logCoreLine("plain");
        setLogLineHook({});
        logCoreLine("after the hook");
        log.close();
        std::vector<std::string> lines = splitLogLines(readWholeFile(log.path()));
        if (verbose) {
            ASSERT_FALSE(lines.empty());
            lines.erase(lines.begin() + 4); // "Didn't exit last time"
        }
        std::vector<std::string> texts;
        for (std::size_t i = 4; i < lines.size(); ++i)
            texts.push_back(logLineText(lines[i]));
        std::vector<std::string> expected{"Gr\xC3\xBC\xC3\x9F"
                                          "e",
                                          "plain", "Log finished"};
        if (verbose)
            expected.insert(expected.begin() + 1, "quiet");
        EXPECT_EQ(texts, expected) << verbose;
    }
}

} // namespace
} // namespace pelrano
