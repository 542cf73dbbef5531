#pragma once

#include <cstdint>
#include <string>

#include "app/document_commands.h"
#include "framework/controls/c_image_pane.h"
#include "framework/text/c_style_text.h"
#include "framework/views/view_dump.h"
#include "framework/windows/c_pane.h"

namespace pelrano {

// A plain pane that carries the main window's rounded outline: gives itself a grey
// (160, 160, 160) border 3 pixels outside its frame with 7 x 7 corners. Main thread.
class RoundedPanel : public CPane {
public:
    RoundedPanel(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                 std::int32_t h, std::int32_t v);
};

// A picture pane whose click sends its command up the chain of command from the pane.
// Main thread.
class AppIcon : public CImagePane, public ViewDumpFacts {
public:
    AppIcon(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
            std::int32_t h, std::int32_t v, std::int32_t clickCommand);

    void HandleClick(const EventRecord& event, std::int32_t h, std::int32_t v, std::uint32_t modifiers,
                     std::uint32_t when) override;
    std::int32_t clickCommand() const { return m_clickCommand; }

    // The dump: no text, the click's command, and the picture shown ("picture=WxH
    // corner=#RRGGBB", its size and top left pixel) when there is one.
    std::string DumpText() const override { return {}; }
    std::int32_t DumpCommand() const override { return m_clickCommand; }
    std::string DumpMarks() const override;

private:
    std::int32_t m_clickCommand;
};

// The news panel's icon: a click opens the news service's page. Main thread.
class TwitterIcon : public AppIcon {
public:
    TwitterIcon(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                std::int32_t h, std::int32_t v)
        : AppIcon(enclosure, nextHandler, width, height, h, v, DocumentCommands::kNewsServiceCommand)
    {
    }
};

// The news panel's text: read-only rich text whose click anywhere sends its command
// (it opens the link of the news item shown) and over which the mouse keeps the arrow. The view
// dump shows the text last set (UTF-8). Main thread.
class TwitterField : public CStyleText {
public:
    using CStyleText::CStyleText;

    void SetText(const char16_t* characters, std::int32_t length) override;
    std::string DumpText() const override { return m_shownText; }
    std::int32_t DumpCommand() const override { return DocumentCommands::kNewsLinkCommand; }

    void HandleClick(const EventRecord& event, std::int32_t h, std::int32_t v, std::uint32_t modifiers,
                     std::uint32_t when) override;
    void UpdateCursor(std::int32_t h, std::int32_t v, QRegion& cursorRegion) override;

private:
    std::string m_shownText;
};

// The hint inside the transfer page's empty receiver table: read-only rich text over which the
// mouse keeps the arrow, on the table's white (a text pane that takes no clicks would take its
// window's face colour). The view dump shows its text. Main thread.
class NoAppsTitle : public CStyleText {
public:
    using CStyleText::CStyleText;

    std::string DumpText() const override;
    void UpdateCursor(std::int32_t h, std::int32_t v, QRegion& cursorRegion) override;
    void PrepareColors() override;
};

} // namespace pelrano
