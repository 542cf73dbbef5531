#include "framework/drawing/font_table.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace pelrano {

namespace {

// `pending` is read without the lock at every look-up; it is cleared, with release order, only
// once the loader's writes are done, so a reader that sees it clear sees the whole list.
struct FontLoad {
    std::mutex lock;
    std::function<void()> load;
    std::atomic<bool> pending{false};
};

FontLoad& fontLoad()
{
    static FontLoad state;
    return state;
}

} // namespace

FontTable::FontTable()
{
    for (const char* face : {"Arial", "Arial", "Arial", "Courier", "Times New Roman", "Lucida Console"}) {
        FontRecord font;
        font.faceName = face;
        m_fonts.push_back(font);
    }
    m_defaultFont.faceName = "Arial";
    m_defaultFont.height = -14;
    m_defaultFont.weight = 500;
}

const FontRecord* FontTable::at(std::int32_t number) const
{
    if (number < 1 || number > count())
        return nullptr;
    return &m_fonts[static_cast<std::size_t>(number - 1)];
}

void setFontLoader(std::function<void()> load)
{
    FontLoad& f = fontLoad();
    const std::lock_guard<std::mutex> guard(f.lock);
    f.pending.store(static_cast<bool>(load), std::memory_order_release);
    f.load = std::move(load);
}

void ensureFontsLoaded()
{
    FontLoad& f = fontLoad();
    if (!f.pending.load(std::memory_order_acquire))
        return;
    const std::lock_guard<std::mutex> guard(f.lock);
    if (const std::function<void()> load = std::exchange(f.load, nullptr))
        load();
    f.pending.store(false, std::memory_order_release);
}

} // namespace pelrano
