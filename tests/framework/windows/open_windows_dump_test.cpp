// The dump of the open windows, written whole to a file for a test that asks by signal.
#include <gtest/gtest.h>

#include "framework/support/desktop_fixture.h"
#include "framework/views/view_dump.h"
#include "framework/windows/open_windows_dump.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

using test::WindowDirector;

class OpenWindowsDumpTest : public test::DesktopTest {};

TEST_F(OpenWindowsDumpTest, EveryWindowIsWrittenWhole)
{
    auto* first = new WindowDirector(app.get(), {10, 10, 200, 100});
    first->GetWindow()->SetTitle("first");
    auto* dialog = new WindowDirector(app.get(), {50, 50, 250, 150}, 1);
    dialog->GetWindow()->SetTitle("second");
    const std::string dump = dumpOpenWindows();
    EXPECT_NE(dump.find(dumpViewTree(*first->GetWindow())), std::string::npos);
    EXPECT_NE(dump.find(dumpViewTree(*dialog->GetWindow())), std::string::npos);
    // The two searches alone would allow extra text around the trees. The equal size rules that
    // out, while the order of the windows stays open.
    EXPECT_EQ(dump.size(),
              dumpViewTree(*first->GetWindow()).size() + dumpViewTree(*dialog->GetWindow()).size());

    const test::TempFolder folder;
    const std::string path = folder.file("dump.txt");
    // Old content is put in place first, so the later comparison shows that the dump replaces the
    // file and isn't appended to it.
    test::writeWholeFile(path, "old");
    ASSERT_TRUE(writeOpenWindowsDump(path));
    EXPECT_EQ(test::readWholeFile(path), dump);
    // The folder holds just the one name afterwards, so no helper file may be left beside the
    // dump.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"dump.txt"});
    // A missing parent folder is answered with false and isn't created.
    EXPECT_FALSE(writeOpenWindowsDump(folder.file("missing/dump.txt")));
}

} // namespace
} // namespace pelrano
