#include "app/tab_row.h"

#include "core/text/app_language.h"
#include "framework/controls/c_3d_tab.h"
#include "framework/windows/c_pane.h"

namespace pelrano {

std::vector<C3DTab*> makeTabRow(CPane& page, std::span<const TabEntry> tabs, std::int32_t selected,
                                std::int32_t height)
{
    // The width a tab has until it is fitted to its title.
    constexpr std::int32_t kUnfittedWidth = 100;
    page.SetAcceptsClicks(true);
    Rect pageFrame;
    page.GetFrame(pageFrame);
    auto* row =
        new CPane(&page, &page, pageFrame.width(), height, 0, 0, SizingMode::fixed, SizingMode::fixed);
    row->SetAcceptsClicks(true);
    std::vector<C3DTab*> made;
    std::int32_t x = 0;
    for (const TabEntry& entry : tabs) {
        auto* tab = new C3DTab(row, &page, x, 0, kUnfittedWidth, height);
        tab->SetTitle(AppLanguage::lookup(entry.key));
        tab->SizeToTitle();
        tab->SetCommand(entry.command);
        tab->SetSelected(entry.command == selected);
        Rect tabFrame;
        tab->GetFrame(tabFrame);
        x += tabFrame.width();
        made.push_back(tab);
    }
    return made;
}

} // namespace pelrano
