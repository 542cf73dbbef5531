#pragma once

#include <cstdint>
#include <string>

#include "framework/controls/c_3d_button.h"

namespace pelrano {

// A check box: a square picture of the pane's height (2030 checked, 2031 unchecked) and its
// label (font 3, size 14) to the right. A click toggles the state, which notifies the
// dependents 'CON0' with the new value, and then runs the command. While pressed it shows
// the state a release would give; a disabled box always shows unchecked. Main thread.
class C3DCheckBox : public C3DButton {
public:
    C3DCheckBox(CView* enclosure, CBureaucrat* nextHandler, std::int32_t left, std::int32_t top,
                std::int32_t width, std::int32_t height);

    C3DCheckBox* IsA(ClassId id) override;

    // Fills the square (dialog background in a dialog, else the back colour), then the
    // picture of the state.
    virtual void DrawCheck(bool checked);
    virtual void DrawCheckImage(bool checked);
    // When the state changes: stores it, notifies 'CON0' with it and refreshes.
    virtual void SetChecked(bool checked);
    virtual bool IsChecked() const { return m_checked; }

    // Prepares the box and selects the font its title is drawn in.
    void SetTitleFont();
    // How many pixels the title runs past the frame's right edge (0 or less when it fits).
    std::int32_t TitleOverflow();

    void Draw(const Rect& area) override;
    void DoCommand() override;
    void DrawButton(bool pressed) override;
    // "checked" while checked.
    std::string DumpMarks() const override { return m_checked ? "checked" : std::string(); }

    static ClassId classId();

protected:
    // The square the check picture fills, in frame coordinates.
    Rect checkSquare() const;

private:
    bool m_checked = false;
};

// A radio button: a check box drawn as a round button (3031 on, 3030 off) that only turns on
// by a click (a checked one ignores clicks); turning it on turns off the radio buttons of the
// same group in the same enclosure. Main thread.
class C3DCheckRadioButton : public C3DCheckBox {
public:
    C3DCheckRadioButton(CView* enclosure, CBureaucrat* nextHandler, std::int32_t left, std::int32_t top,
                        std::int32_t width, std::int32_t height);

    C3DCheckRadioButton* IsA(ClassId id) override;

    virtual void SetGroup(std::int16_t group) { m_group = group; }
    std::int16_t GetGroup() const { return m_group; }

    void DoCommand() override;
    void DrawCheckImage(bool checked) override;
    void SetChecked(bool checked) override;

    static ClassId classId();

private:
    std::int16_t m_group = 1;
};

} // namespace pelrano
