/*
 * Adds to the desktop fixture a message box hook that answers at once, and shortcuts that forward
 * keys to an edit field. The hook goes in after the base set-up and comes out before the base
 * teardown.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QString>

#include "framework/dialogs/message_box.h"
#include "framework/support/desktop_fixture.h"
#include "framework/support/edit_keys.h"
#include "framework/text/c_edit_text.h"

namespace pelrano::test {

// A desktop whose message boxes are answered by the test: each shown message is recorded
// (UTF-8) and answered OK.
class DialogTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        setMessageBoxHook([this](std::string_view message, std::string_view, std::uint32_t) {
            // Copied into a string, since the view need not outlive the call.
            messages.emplace_back(message);
            return kAnswerOk;
        });
    }
    void TearDown() override
    {
        // The hook captures this fixture; left installed, a later message would write into a
        // destroyed vector.
        setMessageBoxHook({});
        DesktopTest::TearDown();
    }

    static void key(CEditText& field, int code, const QString& text = {},
                    Qt::KeyboardModifiers modifiers = {})
    {
        test::sendEditKey(field, code, text, modifiers);
    }
    static void type(CEditText& field, const QString& text) { test::typeEditText(field, text); }

    std::vector<std::string> messages;
};

} // namespace pelrano::test
