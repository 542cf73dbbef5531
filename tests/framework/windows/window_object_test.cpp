/*
 * Checks how native widgets map to framework windows, how window titles are read and set, how
 * resource data is found by type and number, and what message boxes do when nobody can answer. The
 * main frame window is a global pointer to a widget that a test often keeps on its stack, so it is
 * set and cleared around each use. Texts cross between Pascal strings, whose first byte is the
 * length, and Qt or UTF-8 strings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <QWidget>

#include "core/text/pascal_string.h"
#include "core/text/ustring.h"
#include "framework/dialogs/message_box.h"
#include "framework/drawing/resource_data.h"
#include "framework/loop/framework_hooks.h"
#include "framework/windows/c_window.h"
#include "framework/windows/window_canvas.h"
#include "framework/windows/window_object.h"
#include "framework/windows/window_title.h"
#include "tests/framework/qt_test_application.h"
#include "tests/framework/support/application_fixture.h"

namespace pelrano {
namespace {

std::string textOf(const unsigned char* pascal)
{
    return std::string(reinterpret_cast<const char*>(pascal + 1), pascal[0]);
}

// Owns the buffer that a call reads. A temporary Pascal lives until the end of the full
// expression, so its bytes may be passed to a call but not kept after it.
struct Pascal {
    explicit Pascal(const char* text) { copyCToPascal(bytes, text); }
    unsigned char bytes[kPascalBufferSize];
};

class WindowObjectTest : public testing::Test {
protected:
    void SetUp() override { test::ensureApplication(); }
    // The frame a test registers is a local that is gone by now, so the global pointer must not
    // outlive the test.
    void TearDown() override { setMainFrameWindow(nullptr); }
};

TEST_F(WindowObjectTest, OnlyWidgetsTheProgramLinkedHaveAnObject)
{
    CBureaucrat chain(nullptr);
    CWindow window(&chain, 60, 40);
    QWidget* canvas = &window.canvasWidget();
    EXPECT_EQ(windowObject(canvas), &window);
    EXPECT_EQ(findWindowObject(canvas), &window);

    QWidget stranger;
    stranger.setProperty("pelranoWindowObject", QVariant::fromValue(reinterpret_cast<quintptr>(&window)));
    EXPECT_EQ(windowObject(&stranger), nullptr) << "a user data word without the program's mark";
    EXPECT_EQ(windowObject(nullptr), nullptr);

    QWidget marked;
    attachWindowObject(&marked, nullptr);
    EXPECT_EQ(windowObject(&marked), nullptr) << "marked, but nothing attached";
    attachWindowObject(&marked, &window);
    EXPECT_EQ(windowObject(&marked), &window);
    // The two lookups differ here: windowObject returns whatever was attached, while
    // findWindowObject also wants the widget to be that window's own canvas.
    EXPECT_EQ(findWindowObject(&marked), nullptr) << "not that window's own native window";
}

TEST_F(WindowObjectTest, FrameworkWindowLookupClimbsToTheMainFrame)
{
    QWidget frame;
    setMainFrameWindow(&frame);
    CBureaucrat chain(nullptr);
    CWindow window(&chain, 60, 40);
    window.canvasWidget().setParent(&frame);
    // A Qt parent deletes its children, so these stack widgets must be declared after their
    // parents; they are then destroyed first and take themselves off the parent's list.
    QWidget child(&window.canvasWidget());
    QWidget frameChild(&frame);

    EXPECT_EQ(frameworkWindowOf(&child), &window.canvasWidget());
    // The climb from this widget meets only the main frame, which has no framework window, so the
    // answer is null.
    EXPECT_EQ(frameworkWindowOf(&frameChild), nullptr);
    EXPECT_EQ(frameworkWindowOf(&frame), nullptr);
    EXPECT_EQ(frameworkWindowOf(nullptr), nullptr);

    EventRecord event;
    event.what = kMouseDownEvent;
    EXPECT_EQ(eventWindowObject(event), nullptr);
    EXPECT_EQ(eventWindow(event), nullptr);
    event.window = &window;
    EXPECT_EQ(eventWindowObject(event), &window);
    EXPECT_EQ(eventWindow(event), &window);
    // Undoes the reparenting, so that the frame no longer counts the canvas among the children it
    // deletes.
    window.canvasWidget().setParent(nullptr);
}

TEST_F(WindowObjectTest, TitlesOnlyOnTheMainThread)
{
    QWidget window;
    setWindowTitle(&window, Pascal("Caf\xE9").bytes);
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Café"));
    unsigned char out[kPascalBufferSize];
    getWindowTitle(&window, out);
    // The title comes back as the single byte 0xE9, not as the two bytes UTF-8 uses for the same
    // letter.
    EXPECT_EQ(textOf(out), "Caf\xE9");

    UString wide(u"Пример");
    setWindowTitleW(&window, wide);
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Пример"));

    window.setWindowTitle(QString(300, QLatin1Char('x')));
    getWindowTitle(&window, out);
    // A title of 300 characters is cut to 254, the value found in the length byte.
    EXPECT_EQ(out[0], 254);

    window.setWindowTitle(QStringLiteral("kept"));
    std::thread worker([&] {
        setWindowTitle(&window, Pascal("changed").bytes);
        setWindowTitleW(&window, UString(u"changed"));
        getWindowTitle(&window, out);
    });
    // The worker writes to out and uses the window by reference, so both may be read only after
    // the join.
    worker.join();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("kept"));
    EXPECT_EQ(textOf(out), "No window title access");
}

TEST(ResourceData, FindsTypedResourcesByNumber)
{
    const std::map<std::string, std::string> files{
        {"RCDATA/0", "zero"}, {"RCDATA/170", "pattern"}, {"ICONB8/170", "icon"}};
    // The module asks for a path of the form "TYPE/number". The view returned points into the
    // map's own string, so the map is declared first and outlives the module.
    const ResourceModule module([&](std::string_view path) -> std::optional<std::string_view> {
        const auto found = files.find(std::string(path));
        if (found == files.end())
            return std::nullopt;
        return std::string_view(found->second);
    });
    // Starts at -1 so that a size written by a successful call can be told from one left alone by
    // a failed call.
    std::int32_t size = -1;
    const void* data = loadResourceData("RCDATA", 170, &module, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)), "pattern");
    data = loadResourceData("RCDATA", 0, &module, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 4) << "number 0 names the resource \"0\"";
    EXPECT_NE(loadResourceData("ICONB8", 170, &module, nullptr), nullptr) << "no size asked for";

    size = -1;
    EXPECT_EQ(loadResourceData("RCDATA", 171, &module, &size), nullptr);
    EXPECT_EQ(loadResourceData("ICONS8", 170, &module, &size), nullptr);
    EXPECT_EQ(size, -1) << "a missing resource leaves the size alone";
    EXPECT_EQ(loadResourceData("NOSUCHTYPE", 1, nullptr, &size), nullptr) << "the program's own";
    EXPECT_EQ(size, -1);
}

class MessageBoxTest : public test::ApplicationTest {};

TEST_F(MessageBoxTest, RestoresAMinimisedMainFrameAndOffscreenLogsAndAnswers0)
{
    QWidget frame;
    frame.showMinimized();
    setMainFrameWindow(&frame);
    ASSERT_TRUE(frame.isMinimized());
    EXPECT_EQ(showMessageBox(Pascal("m").bytes, Pascal("").bytes, kMessageBoxYesNoCancel), 0)
        << "offscreen nobody answers";
    EXPECT_FALSE(frame.isMinimized());
    EXPECT_EQ(logLines, std::vector<std::string>{"m"});
    // The frame is a local of this test, so the pointer is cleared before the frame is destroyed.
    setMainFrameWindow(nullptr);
}

TEST_F(MessageBoxTest, InServiceModeLogsTheMessageOnly)
{
    setServiceMode(true);
    EXPECT_EQ(showMessageBox(Pascal("Printer gone").bytes, Pascal("Pelrano").bytes, kMessageBoxOk), 0);
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(logLines, std::vector<std::string>{"Printer gone"});
}

// The program hands its texts over in UTF-8 (translations, document and printer names); text
// that is not well-formed UTF-8 is read as code page 1252.
TEST_F(MessageBoxTest, TextsAreUtf8OrElseCodePage1252)
{
    setServiceMode(true);
    showMessageBox(Pascal("Drucker f\xC3\xBCr B\xC3\xBCro \xE4\xB8\x88").bytes, Pascal("").bytes, 0);
    // 0xFC cannot start a well-formed UTF-8 sequence, so the whole text is read as code page 1252:
    // 0xFC becomes ü (C3 BC) and 0x80 the euro sign (E2 82 AC). The text before it is well-formed
    // and is logged byte for byte.
    showMessageBox(Pascal("f\xFCr \x80").bytes, Pascal("").bytes, 0);
    EXPECT_EQ(logLines, (std::vector<std::string>{"Drucker f\xC3\xBCr B\xC3\xBCro \xE4\xB8\x88",
                                                  "f\xC3\xBCr \xE2\x82\xAC"}));
}

} // namespace
} // namespace pelrano
