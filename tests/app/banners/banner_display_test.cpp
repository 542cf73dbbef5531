// The banner manager driving the real status page: the start-up strip at t = 3.2 s (saved as a
// PNG to look at) and the banner pane's picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/rounded_panel.h"
#include "app/status/status_page.h"
#include "app/support/shell_director.h"
#include "framework/views/c_progress_bar_pane.h"
#include "framework/views/c_title_pane.h"
#include "framework/windows/window_canvas.h"
#include "tests/app/banners/update_info_test_support.h"

namespace pelrano {
namespace {

class BannerDisplayTest : public test::StatusPageWindowTest, public test::BannerManagerFixture {
protected:
    UpdateInfoManager::Services pageServices()
    {
        UpdateInfoManager::Services s = services();
        s.showStatus = [this](const UString& text, double fraction) {
            page->showStartupProgress(text, fraction);
        };
        s.showBanner = [this](const UString& link, const UString& picture) {
            banners.emplace_back(utf8Of(link), utf8Of(picture));
            page->showBanner(picture);
        };
        return s;
    }
};

TEST_F(BannerDisplayTest, TheStartUpStripNamesThePrinterDueAtItsTime)
{
    printers = {{UString("Office Laser"), false}, {UString("Photo"), true}};
    UpdateInfoManager manager(pageServices());
    manager.startStartupStatus();
    monotonic += 3.2;
    manager.idle();
    ASSERT_TRUE(panes().startupPanel->IsVisible());
    UString text;
    panes().startupText->GetText(text);
    EXPECT_EQ(utf8Of(text), "Printer \"Office Laser");
    EXPECT_EQ(panes().startupProgress->GetRecord().filled,
              panes().startupProgress->GetRecord().total * 32 / 100);
    test::saveRender(test::grabWindow(window().canvasWidget()), QStringLiteral("startup_status_3_2"));

    monotonic += 9;
    manager.idle();
    EXPECT_FALSE(panes().startupPanel->IsVisible());
}

TEST_F(BannerDisplayTest, TheBannerPaneShowsTheSheetsPictureAndKeepsItForAnUnreadableOne)
{
    UpdateInfoManager manager(pageServices());
    manager.startBanners();
    ASSERT_FALSE(banners.empty());
    const std::string shown = panes().appIcon->DumpMarks();
    EXPECT_EQ(shown.rfind("picture=128x128 corner=#", 0), 0U) << shown;
    page->showBanner(UString(folder.file("no such picture.png").c_str()));
    EXPECT_EQ(panes().appIcon->DumpMarks(), shown);
    test::writeWholeFile(folder.file("broken.png"), "not a picture");
    page->showBanner(UString(folder.file("broken.png").c_str()));
    EXPECT_EQ(panes().appIcon->DumpMarks(), shown);
}

} // namespace
} // namespace pelrano
