#include "printing/html/html_renderer.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "printing/support/stepping_wait.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::SteppingWait;
using test::TempFolder;

bool hasArgument(const std::vector<std::string>& argv, const std::string& arg)
{
    return std::find(argv.begin(), argv.end(), arg) != argv.end();
}

// The renderer against a stand-in for the sandbox program.
class HtmlRendererTest : public ::testing::Test {
protected:
    // The job folder as the controller makes it: run by root, one the sandbox's user can reach.
    HtmlRendererTest()
        : job(newSandboxJobFolder(folder.file("work"), "job")), jobFolder(job->path().toStdString())
    {
    }
    HtmlRendererSettings fakeSettings(std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        HtmlRendererSettings settings;
        settings.sandbox = PELRANO_TEST_DATA_DIR "/fake_sandbox.sh";
        settings.browser = "/bin/sh";
        settings.timeout = timeout;
        return settings;
    }
    HtmlRendering renderPage(const char* mode, std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        const test::ScopedEnv env("FAKE_SANDBOX", mode);
        HtmlRenderer renderer(fakeSettings(timeout), wait);
        return renderer.renderPage(jobFolder, "page.html");
    }

    TempFolder folder;
    std::unique_ptr<QTemporaryDir> job;
    std::string jobFolder;
    SteppingWait wait;
};

TEST_F(HtmlRendererTest, ThePdfBeingThereIsSuccessNotTheExitStatus)
{
    const HtmlRendering rendered = renderPage("render");
    EXPECT_EQ(rendered.status, HtmlRendering::Status::rendered);
    EXPECT_EQ(rendered.pdfPath, jobFolder + "/out/page.pdf");
    EXPECT_EQ(renderPage("silent").status, HtmlRendering::Status::failed);
    // What the browser leaves is read only when it is a file of its own.
    EXPECT_EQ(renderPage("link-render").status, HtmlRendering::Status::failed);
    EXPECT_EQ(renderPage("pipe-render").status, HtmlRendering::Status::failed);
}

TEST_F(HtmlRendererTest, ARunOverItsTimeIsKilledByItsProcessId)
{
    const HtmlRendering rendered = renderPage("hang", std::chrono::milliseconds(300));
    EXPECT_EQ(rendered.status, HtmlRendering::Status::timedOut);
    const pid_t pid = std::stoi(test::readWholeFile(jobFolder + "/sandbox.pid"));
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_GT(wait.served, 0) << "the caller's loop kept running during the rendering";
}

TEST_F(HtmlRendererTest, ReceivedPagesRenderOfflineWithoutScriptsAndAddressesAsABrowserShowsThem)
{
    HtmlRenderer renderer(fakeSettings(), wait);
    const std::vector<std::string> page = renderer.commandLine("/srv/job", "file:///job/page.html", false);
    EXPECT_FALSE(hasArgument(page, "--share-net"));
    EXPECT_TRUE(hasArgument(page, "--unshare-all"));
    EXPECT_FALSE(hasArgument(page, "/etc/resolv.conf"));
    ASSERT_GE(page.size(), 2U);
    EXPECT_EQ(page[page.size() - 2], "--") << "the page can never be read as an option";
    EXPECT_EQ(page.back(), "file:///job/page.html");
    EXPECT_TRUE(hasArgument(page, "--user-data-dir=/job/profile"));

    const std::vector<std::string> address = renderer.commandLine("/srv/job", "https://example.org/", true);
    // Both run under the memory ceiling, which the kernel keeps for every process of the browser.
    for (const std::vector<std::string>* run : {&page, &address}) {
        ASSERT_GE(run->size(), 3U);
        EXPECT_EQ(
            std::vector<std::string>(run->begin(), run->begin() + 3),
            (std::vector<std::string>{"/usr/bin/prlimit",
                                      "--data=" + std::to_string(renderer.settings().memoryLimit), "--"}));
    }
    EXPECT_TRUE(hasArgument(address, "--share-net"));
    EXPECT_TRUE(hasArgument(address, "/etc/resolv.conf"));
    EXPECT_TRUE(hasArgument(address, "--unshare-all"));
    EXPECT_EQ(address.back(), "https://example.org/");

    // The profile of a page run switches scripts off; an address run starts from a clean one.
    const test::ScopedEnv env("FAKE_SANDBOX", "render");
    ASSERT_EQ(renderer.renderPage(jobFolder, "page.html").status, HtmlRendering::Status::rendered);
    EXPECT_NE(test::readWholeFile(jobFolder + "/profile/Default/Preferences").find("\"javascript\":2"),
              std::string::npos);
    ASSERT_EQ(renderer.renderAddress(jobFolder, "https://example.org/").status,
              HtmlRendering::Status::rendered);
    EXPECT_FALSE(std::filesystem::exists(jobFolder + "/profile/Default/Preferences"));
}

TEST_F(HtmlRendererTest, MissingProgramsAreReported)
{
    for (const bool sandboxMissing : {true, false}) {
        HtmlRendererSettings settings = fakeSettings();
        (sandboxMissing ? settings.sandbox : settings.browser) = "/nonexistent/program";
        HtmlRenderer renderer(settings, wait);
        const HtmlRendering rendered = renderer.renderPage(jobFolder, "page.html");
        EXPECT_EQ(rendered.status, HtmlRendering::Status::missingProgram);
        EXPECT_NE(rendered.detail.find("/nonexistent/program"), std::string::npos);
    }
}

} // namespace
} // namespace pelrano
