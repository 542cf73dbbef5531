/*
 * Breaks one page's worth of text into lines, either directly on the calling thread or on a layout
 * worker while the caller keeps serving events. The worker overloads funnel into the last one,
 * which copies the text, runs the direct wrap as the worker's job and hands back its result.
 * Layout can be stopped between two measurements, through an exception that stays inside the job.
 */
#include "printing/text/text_page_wrap.h"

#include <string_view>

#include "framework/text/wrapping_text_field.h"
#include "printing/convert/cooperative_wait.h"
#include "printing/text/layout_worker.h"

namespace pelrano {

TextPageWrap wrapTextPage(const UString& source, std::int32_t width, std::int32_t heightLimit,
                          std::int32_t lineHeight,
                          const std::function<std::int32_t(std::u16string_view)>& measure)
{
    TextPageWrap page;
    std::int32_t used = 0;
    page.next = wrapTextMeasured(page.lines, source, 0, width, heightLimit, &used, lineHeight, measure,
                                 &page.reachedEnd);
    // No line was kept although height was used, so the first line alone exceeds the limit. The
    // second pass raises the limit just past that height: if used came back as 16 for a limit of
    // 10, it wraps with 17.
    if (page.lines.isEmpty() && used > 0 && page.next <= 1) {
        // The height is below one line: the page still takes one.
        page.next = wrapTextMeasured(page.lines, source, 0, width, used + 1, nullptr, lineHeight, measure,
                                     &page.reachedEnd);
    }
    return page;
}

TextPageWrap wrapTextPageAway(const UString& source, std::int32_t width, std::int32_t heightLimit,
                              const TextMeasure& measure, CooperativeWait& wait,
                              const std::function<void()>& served)
{
    // The line height is taken here, on the calling thread, before the job starts; only the width
    // calls run on the worker.
    return wrapTextPageAway(
        source, width, heightLimit, measure.lineHeight(),
        [&measure](std::u16string_view units) { return measure.width(units); }, wait, served);
}

TextPageWrap wrapTextPageAway(const UString& source, std::int32_t width, std::int32_t heightLimit,
                              std::int32_t lineHeight,
                              const std::function<std::int32_t(std::u16string_view)>& measure,
                              CooperativeWait& wait, const std::function<void()>& served)
{
    // This worker lives for this one call, so a caller with many pages passes its own instead.
    LayoutWorker worker;
    return wrapTextPageAway(worker, source, width, heightLimit, lineHeight, measure, wait, served);
}

TextPageWrap wrapTextPageAway(LayoutWorker& worker, const UString& source, std::int32_t width,
                              std::int32_t heightLimit, const TextMeasure& measure, CooperativeWait& wait,
                              const std::function<void()>& served)
{
    return wrapTextPageAway(
        worker, source, width, heightLimit, measure.lineHeight(),
        [&measure](std::u16string_view units) { return measure.width(units); }, wait, served);
}

TextPageWrap wrapTextPageAway(LayoutWorker& worker, const UString& source, std::int32_t width,
                              std::int32_t heightLimit, std::int32_t lineHeight,
                              const std::function<std::int32_t(std::u16string_view)>& measure,
                              CooperativeWait& wait, const std::function<void()>& served)
{
    TextPageWrap page;
    // The worker reads its own copy: the loop serves meanwhile, and whatever it does with the
    // caller's text (even a read that fills its 8-bit form) is then no concern of the worker's.
    const UString text(source);
    worker.run(
        [&] {
            // A stop ends the job quietly and leaves page at its defaults, since the assignment is
            // never reached. Other exceptions leave the job.
            try {
                page = wrapTextPage(text, width, heightLimit, lineHeight, [&](std::u16string_view units) {
                    // Checked before each run is measured, so a stop waits for at most the
                    // measurement in progress.
                    if (worker.stopRequested())
                        throw LayoutStopped{};
                    return measure(units);
                });
            } catch (const LayoutStopped&) {
            }
        },
        wait, served);
    return page;
}

} // namespace pelrano
