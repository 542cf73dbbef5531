#include "printing/text/text_page_wrap.h"

#include <atomic>
#include <exception>
#include <string_view>
#include <thread>

#include "framework/text/wrapping_text_field.h"
#include "printing/convert/cooperative_wait.h"

namespace pelrano {

namespace {

// Thrown by the worker's measure once the waiting thread has given up the wrap.
struct WrapStopped {};

TextPageWrap wrapTextPage(const UString& source, std::int32_t width, std::int32_t heightLimit,
                          std::int32_t lineHeight,
                          const std::function<std::int32_t(std::u16string_view)>& measure)
{
    TextPageWrap page;
    std::int32_t used = 0;
    page.next = wrapTextMeasured(page.lines, source, 0, width, heightLimit, &used, lineHeight, measure,
                                 &page.reachedEnd);
    if (page.lines.isEmpty() && used > 0 && page.next <= 1) {
        // The height is below one line: the page still takes one.
        page.next = wrapTextMeasured(page.lines, source, 0, width, used + 1, nullptr, lineHeight, measure,
                                     &page.reachedEnd);
    }
    return page;
}

} // namespace

TextPageWrap wrapTextPageAway(const UString& source, std::int32_t width, std::int32_t heightLimit,
                              const TextMeasure& measure, CooperativeWait& wait,
                              const std::function<void()>& served)
{
    return wrapTextPageAway(
        source, width, heightLimit, measure.lineHeight(),
        [&measure](std::u16string_view units) { return measure.width(units); }, wait, served);
}

TextPageWrap wrapTextPageAway(const UString& source, std::int32_t width, std::int32_t heightLimit,
                              std::int32_t lineHeight,
                              const std::function<std::int32_t(std::u16string_view)>& measure,
                              CooperativeWait& wait, const std::function<void()>& served)
{
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    TextPageWrap page;
    // The worker reads its own copy: the loop serves meanwhile, and whatever it does with the
    // caller's text (even a read that fills its 8-bit form) is then no concern of the worker's.
    const UString text(source);
    std::thread worker([&] {
        try {
            page = wrapTextPage(text, width, heightLimit, lineHeight, [&](std::u16string_view units) {
                if (stop.load(std::memory_order_relaxed))
                    throw WrapStopped{};
                return measure(units);
            });
        } catch (const WrapStopped&) {
        } catch (...) {
            failure = std::current_exception();
        }
        done.store(true, std::memory_order_release);
        wait.wake();
    });
    struct Join {
        std::thread& worker;
        std::atomic<bool>& stop;
        ~Join()
        {
            stop.store(true, std::memory_order_relaxed);
            worker.join();
        }
    } join{worker, stop};
    while (!done.load(std::memory_order_acquire)) {
        wait.step();
        served();
    }
    if (failure)
        std::rethrow_exception(failure);
    return page;
}

} // namespace pelrano
