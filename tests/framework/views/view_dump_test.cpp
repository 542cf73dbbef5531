/*
 * Builds a small tree of views under one window and compares its whole text dump with a fixed
 * string, so a change to the order, spacing or escaping of the dump fails here.
 */
#include <gtest/gtest.h>

#include "framework/support/desktop_fixture.h"
#include "framework/views/view_dump.h"

namespace pelrano {
namespace {

using test::DesktopTest;
using test::RecordingPane;
using test::WindowDirector;

// A pane with a caption and a command, as buttons have.
class CaptionPane : public RecordingPane, public ViewDumpFacts {
public:
    using RecordingPane::RecordingPane;
    std::string DumpText() const override { return "Say \"hi\"\\\n"; }
    std::int32_t DumpCommand() const override { return 100; }
};

TEST_F(DesktopTest, TheDumpListsEveryViewWithItsFacts)
{
    auto* director = new WindowDirector(app.get(), {100, 250, 400, 450}, 1);
    CWindow& window = *director->GetWindow();
    window.SetTitle("Tab\there");
    auto* outer = new RecordingPane(&window, {10, 10, 210, 110});
    outer->SetViewID(7);
    // Positions add up through the parents: 100 + 10 + 5 gives the global left of 115, and 250 +
    // 10 + 5 the top of 265.
    auto* button = new CaptionPane(outer, {5, 5, 85, 25});
    button->SetViewID(8);
    // Hiding clears only the V of the flags; the pane stays in the dump.
    button->Hide();
    new RecordingPane(&window, {0, 150, 50, 200});
    EXPECT_EQ(
        dumpViewTree(window),
        "CWindow id=0 frame=(-1,-1,300,200) global=(99,249,400,450) aperture=(0,0,300,200) flags=VAC- "
        "title=\"Tab\\x09here\" text=\"\" command=0\n"
        "  RecordingPane id=7 frame=(0,0,200,100) global=(110,260,310,360) aperture=(0,0,200,100) "
        "flags=VACT title=\"\" text=\"\" command=0\n"
        "    CaptionPane id=8 frame=(0,0,80,20) global=(115,265,195,285) aperture=(0,0,80,20) flags=-ACT "
        "title=\"\" text=\"Say \\\"hi\\\"\\\\\\x0a\" command=100\n"
        "  RecordingPane id=0 frame=(0,0,50,50) global=(100,400,150,450) aperture=(0,0,50,50) flags=VACT "
        "title=\"\" text=\"\" command=0\n");
}

} // namespace
} // namespace pelrano
