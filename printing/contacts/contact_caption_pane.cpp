#include "printing/contacts/contact_caption_pane.h"

namespace pelrano {

void ContactCaptionPane::setPages(std::int32_t pageHeight, std::int32_t pageMargin, std::int32_t top)
{
    m_pageHeight = pageHeight;
    m_pageMargin = pageMargin;
    m_top = top;
}

void ContactCaptionPane::Draw(const Rect& area)
{
    if (m_pageHeight > 0) {
        Rect frame;
        GetFrame(frame);
        // Where the area's page begins, from the first page's top.
        const std::int64_t usableTop = static_cast<std::int64_t>(area.top) - frame.top + m_top + m_pageMargin;
        // An area that holds a whole page of the layout is one of its printed pages: the caption
        // belongs to the one its top lies on.
        const bool laidPage =
            usableTop % m_pageHeight == 0 && area.bottom - area.top - m_pageMargin >= m_pageHeight;
        if (laidPage && (m_top < usableTop || m_top >= usableTop + m_pageHeight))
            return;
    }
    CTextPane::Draw(area);
}

} // namespace pelrano
