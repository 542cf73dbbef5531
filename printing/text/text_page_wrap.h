#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/text/ustring.h"

namespace pelrano {

class CooperativeWait;
class LayoutWorker;
class TextMeasure;

// A page's text broken into lines (wrapTextMeasured): the lines, where the page stopped in the
// source and whether the end of the source took part.
struct TextPageWrap {
    UString lines;
    std::int64_t next = 0;
    bool reachedEnd = false;
};

// Breaks `source` from its start into the lines of a page `width` wide and `heightLimit` high
// (0: no limit), measured with `measure`; a height below one line still takes one line, so that
// every page moves the text on. Nothing is measured on the calling thread.
[[nodiscard]] TextPageWrap wrapTextPage(const UString& source, std::int32_t width, std::int32_t heightLimit,
                                        std::int32_t lineHeight,
                                        const std::function<std::int32_t(std::u16string_view)>& measure);

// The same on the job's layout worker while the calling thread steps `wait` (which serves the
// program's events on the thread that runs the event loop) and calls `served` after each step:
// text from outside, however it measures, is never measured on the thread that answers apps.
// When `served` raises (a quit, a document gone), the wrap stops at its next measure and has
// ended before the exception goes on. The worker reads a copy of the source made before it
// starts; the measure is borrowed until the call returns.
[[nodiscard]] TextPageWrap wrapTextPageAway(LayoutWorker& worker, const UString& source, std::int32_t width,
                                            std::int32_t heightLimit, const TextMeasure& measure,
                                            CooperativeWait& wait, const std::function<void()>& served);
[[nodiscard]] TextPageWrap wrapTextPageAway(LayoutWorker& worker, const UString& source, std::int32_t width,
                                            std::int32_t heightLimit, std::int32_t lineHeight,
                                            const std::function<std::int32_t(std::u16string_view)>& measure,
                                            CooperativeWait& wait, const std::function<void()>& served);
// The same on a worker of the call's own, for a caller without a job.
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
