#pragma once

#include <cstdint>

namespace pelrano {

class CPane;
class CView;
class UString;

// Helpers of the contact layouts' panes. Main thread.

// Changes the pane's height to `height`, without redrawing; its width stays.
void setPaneHeight(CPane& pane, std::int32_t height);
// Deletes every subview of the view (each removes itself from the view).
void deleteSubviews(CView& view);
// A copy of the text with every line end, a line feed or CR LF, replaced by `replacement`.
UString replacedLineFeeds(const UString& text, const char* replacement);

} // namespace pelrano
