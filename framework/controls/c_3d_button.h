#pragma once

#include <cstdint>

#include "core/text/ustring.h"
#include "framework/views/view_dump.h"
#include "framework/windows/c_pane.h"
#include "framework/windows/keyboard_walk.h"

namespace pelrano {

// A push button drawn from pictures: a left cap, a middle tile repeated across and a right
// cap (2000-2002; pressed 2010-2012; disabled 2020-2022), with a bold title centred on the
// baseline 8 pixels above the bottom. Enabled means accepting clicks. A click tracks the
// press: the button looks pressed while the mouse is inside, and a release inside runs the
// command (passed up the chain of command from the button) once, after the pressed look has
// lasted at least kMinimumPressed on the framework's clock. It is a stop of the keyboard walk:
// Space presses it the same way, and while it has the walk's focus it draws a dotted frame 2
// pixels inside its edge. Fixed size. Main thread.
class C3DButton : public CPane, public ViewDumpFacts, public KeyboardPressable {
public:
    static constexpr std::int32_t kMinimumPressedMs = 100;

    C3DButton(CView* enclosure, CBureaucrat* nextHandler, std::int32_t left, std::int32_t top,
              std::int32_t width, std::int32_t height);

    C3DButton* IsA(ClassId id) override;

    // The frame in drawing coordinates.
    virtual void GetButtonRect(Rect& rect);
    // Tracks the press of a click at (h, v) until the button is released; true when released
    // inside. False at once for a point outside the button.
    virtual bool TrackPress(std::int32_t h, std::int32_t v);
    // The command, when there is one, from the button up the chain of command.
    virtual void DoCommand();
    // Prepares, draws the face (pressed or not) and the title.
    virtual void DrawButton(bool pressed);
    virtual void DrawFace(const Rect& rect, bool pressed);
    virtual void DrawTitle();
    // Stores the title and refreshes when it differs.
    virtual void SetTitle(const UString& title);
    virtual void SetTitleC(const char* title);
    const UString& GetTitle() const { return m_title; }
    virtual void SetCommand(std::int32_t command) { m_command = command; }
    virtual std::int32_t GetCommand() const { return m_command; }

    // Refreshes when the enabled state changes.
    void SetAcceptsClicks(bool wants) override;
    // TrackPress, then DoCommand when it answered true.
    void HandleClick(const EventRecord& event, std::int32_t h, std::int32_t v, std::uint32_t modifiers,
                     std::uint32_t when) override;
    void Draw(const Rect& area) override;
    // The pressed look for kMinimumPressedMs on the framework's clock, then DoCommand.
    void PressFromKeyboard() override;

    // The dump shows the title and the command.
    std::string DumpText() const override;
    std::int32_t DumpCommand() const override { return m_command; }

    static ClassId classId();

protected:
    // The colour of the title while the button takes no clicks.
    static constexpr ColourValue kDisabledText = 0x808080;

    // Draws the three slices of pictures first, first + 1 and first + 2 across the rectangle.
    static void drawSlices(std::uint16_t first, const Rect& rect);
    // Draws the title in the current font, centred, with its baseline at `baseline`.
    void drawCentredTitle(std::int32_t baseline);

private:
    UString m_title;
    std::int32_t m_command = 0;
};

} // namespace pelrano
