/*
 * Sets up a selected document window whose application has an Edit menu link and really runs its
 * commands, then gives tests edit panes to type into. Keys go as Qt events to the pane's native
 * control, and the results are read back through the pane's text and selection. The menu link has
 * to be arranged in prepareApplication, before the base set-up starts the application; the
 * director and window are made after it.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>

#include "framework/support/desktop_fixture.h"
#include "framework/support/edit_keys.h"
#include "framework/text/c_edit_text.h"
#include "framework/windows/menu_link.h"

namespace pelrano::test {

// The accelerators of the program's Edit menu (which has no Undo item: Control+Z reaches the
// text panes as a key), and the items of the font (16) and size (17) menus by their texts.
class EditMenus : public CMenuLink {
public:
    void RefreshMenus() override {}
    void EnableCommand(std::int32_t command) override { enabled.push_back(command); }
    // Ignored, so itemTexts holds just what a test puts there.
    void SetCommandText(std::int32_t, std::string_view) override {}
    bool FindAccelerator(int keyCombination, std::int32_t* command) override
    {
        static const std::map<int, std::int32_t> keys{
            {(Qt::ControlModifier | Qt::Key_X).toCombined(), kCutCommand},
            {(Qt::ControlModifier | Qt::Key_C).toCombined(), kCopyCommand},
            {(Qt::ControlModifier | Qt::Key_V).toCombined(), kPasteCommand},
        };
        // Matches the key together with its modifiers, so Control+Shift+C is not Copy. On a miss
        // `*command` is left untouched.
        const auto found = keys.find(keyCombination);
        if (found == keys.end())
            return false;
        *command = found->second;
        return true;
    }
    std::string CommandText(std::int32_t command) const override
    {
        const auto found = itemTexts.find(command);
        return found != itemTexts.end() ? found->second : std::string();
    }
    // Grows with each call and keeps duplicates; a test interested in one refresh clears it first.
    std::vector<std::int32_t> enabled;
    std::map<std::int32_t, std::string> itemTexts;
};

// The command of a menu item.
constexpr std::int32_t menuItemCommand(std::int32_t menu, std::int32_t item)
{
    // Menu 16, item 3 gives -(1048576 + 3) = -1048579. Items must stay below 65536, or the number
    // runs into the next menu's.
    return -(menu * 65536 + item);
}

// A document window with the edit menu, Undo and Redo run by the application, and text panes
// driven by Qt key and input-method events sent to their widgets.
class EditTextTest : public DesktopTest {
protected:
    void prepareApplication(DesktopApplication& application) override
    {
        application.makeMenuBar = [this] {
            auto made = std::make_unique<EditMenus>();
            // The application takes ownership; this plain pointer stays null until the menu bar is
            // asked for and is valid only while the application keeps the link.
            menus = made.get();
            return made;
        };
        // Without this, commands would be recorded but Undo and Redo would change nothing.
        application.runCommands = true;
    }
    void SetUp() override
    {
        DesktopTest::SetUp();
        // The clipboard is shared by the whole process, so text copied in an earlier test could
        // otherwise be pasted here. It needs the QApplication that the base set-up ensures.
        QGuiApplication::clipboard()->clear();
        director = new WindowDirector(app.get(), {10, 10, 400, 300});
        window = director->GetWindow();
    }
    CEditText* makePane(bool singleLine = true, std::int32_t width = 200, std::int32_t height = 24,
                        const char* className = kPlainEditClassName)
    {
        // The two line flags are always opposites, both derived from `singleLine`.
        auto* pane = new CEditText(window, window, width, height, 10, 10, SizingMode::fixed,
                                   SizingMode::fixed, -1, false, !singleLine, singleLine, className);
        // A failure here is reported but does not stop the test, and the pane is still returned.
        EXPECT_TRUE(pane->BecomeTarget(true));
        return pane;
    }
    static void key(CEditText& pane, int code, const QString& text = {}, Qt::KeyboardModifiers modifiers = {})
    {
        test::sendEditKey(pane, code, text, modifiers);
    }
    static void type(CEditText& pane, const QString& text) { test::typeEditText(pane, text); }
    // The text is the control character that Control+Z produces; redo sends the same one and
    // differs only by Shift.
    static void undo(CEditText& pane) { key(pane, Qt::Key_Z, QStringLiteral("\x1a"), Qt::ControlModifier); }
    static void redo(CEditText& pane)
    {
        key(pane, Qt::Key_Z, QStringLiteral("\x1a"), Qt::ControlModifier | Qt::ShiftModifier);
    }
    static std::u16string text(CEditText& pane) { return handleText(pane.GetTextHandle()); }
    static std::pair<std::int32_t, std::int32_t> selection(CEditText& pane)
    {
        std::int32_t s = 0;
        std::int32_t e = 0;
        pane.GetSelection(s, e);
        return {s, e};
    }

    WindowDirector* director = nullptr;
    CWindow* window = nullptr;
    EditMenus* menus = nullptr;
};

} // namespace pelrano::test
