#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/text/ustring.h"

namespace pelrano {

class CooperativeWait;
class TextMeasure;

// A page's text broken into lines (wrapTextMeasured): the lines, where the page stopped in the
// source and whether the end of the source took part.
struct TextPageWrap {
    UString lines;
    std::int64_t next = 0;
    bool reachedEnd = false;
};

// Breaks `source` from its start into the lines of a page `width` wide and `heightLimit` high,
// measured with `measure`; a height below one line still takes one line, so that every page
// moves the text on. The work runs on a thread of its own while the calling thread steps `wait`
// (which serves the program's events on the thread that runs the event loop) and calls `served`
// after each step: text from outside, however it measures, is never measured on the thread
// that answers apps. When `served` raises (a quit, a document gone), the worker is stopped at
// its next measure and joined before the exception goes on. The worker reads a copy of the
// source made before it starts; the measure is borrowed until it is joined.
[[nodiscard]] TextPageWrap wrapTextPageAway(const UString& source, std::int32_t width,
                                            std::int32_t heightLimit, const TextMeasure& measure,
                                            CooperativeWait& wait, const std::function<void()>& served);
// The same with the line height and the measure of a run given apart (`measure` is called on the
// worker only).
[[nodiscard]] TextPageWrap wrapTextPageAway(const UString& source, std::int32_t width,
                                            std::int32_t heightLimit, std::int32_t lineHeight,
                                            const std::function<std::int32_t(std::u16string_view)>& measure,
                                            CooperativeWait& wait, const std::function<void()>& served);

} // namespace pelrano
