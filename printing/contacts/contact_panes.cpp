#include "printing/contacts/contact_panes.h"

#include "core/text/ustring.h"
#include "framework/windows/c_pane.h"

namespace pelrano {

void setPaneHeight(CPane& pane, std::int32_t height)
{
    std::int32_t width = 0;
    std::int32_t current = 0;
    pane.GetSize(width, current);
    pane.ChangeSize({0, 0, 0, height - current}, false);
}

void deleteSubviews(CView& view)
{
    while (view.CountSubviews() > 0)
        delete view.SubviewAt(view.CountSubviews());
}

UString replacedLineFeeds(const UString& text, const char* replacement)
{
    UString out(text);
    // A CR LF line end is one line end, as a lone LF is.
    out.replaceAll("\r\n", "\n", false);
    out.replaceAll("\n", replacement, false);
    return out;
}

} // namespace pelrano
