#pragma once

#include <cstdint>

#include "framework/views/c_title_pane.h"

namespace pelrano {

// A caption of a contact list's row: a text pane that, while a page of the list prints, is drawn
// only on the page its row begins, never into the bottom margin of the page before (where the
// print pane would hide it, but a reader of the page would still find it). Main thread.
class ContactCaptionPane : public CTextPane {
public:
    using CTextPane::CTextPane;

    // The list's pages: `pageHeight` high, each beginning `pageMargin` below the top of the area
    // a printed page draws; the caption's top lies `top` below the first page's top. A printed
    // page cut otherwise (the page grid changed since the layout) draws it as any other area.
    void setPages(std::int32_t pageHeight, std::int32_t pageMargin, std::int32_t top);
    void Draw(const Rect& area) override;

private:
    std::int32_t m_pageHeight = 0;
    std::int32_t m_pageMargin = 0;
    std::int32_t m_top = 0;
};

} // namespace pelrano
