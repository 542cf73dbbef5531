/*
 * Lays out the helper applications page: a message, the scrolling list, then a line with the file
 * type field and the ADD and REMOVE buttons. Positions are chained from control to control, so
 * each must be made before those placed by it. ADD reports to the dialog, while REMOVE reports to
 * the table, which knows the selection.
 */
#include <memory>

#include "app/prefs/apps_table.h"
#include "app/prefs/page_controls.h"
#include "app/prefs/preferences_dialog.h"
#include "app/prefs/preferences_pages.h"
#include "app/prefs/preferences_template.h"
#include "framework/controls/c_3d_button.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/views/c_pane_border.h"
#include "framework/views/c_scroll_pane.h"
#include "framework/views/c_title_pane.h"
#include "settings/preferences.h"

namespace pelrano {

void buildAppsPage(PreferencesDialog& dialog, CPane& page, CPanorama& content)
{
    constexpr std::int32_t kListWidth = 500;
    constexpr std::int32_t kListHeight = 100;
    constexpr std::int32_t kButtonWidth = 80;
    constexpr std::int32_t kOneStrokeFrame = 15;
    constexpr std::int32_t kFileTypeLimit = 32766;
    // Air between the label's text, which may fill its frame, and the field's outline.
    constexpr std::int32_t kFieldGap = 6;

    const CTextPane* message =
        prefs::makeLabel(page, dialog, "EXTERNAL_APP_MESSAGE", prefs::kLeftColumn, 40, kListWidth);
    auto* list =
        new CScrollPane(&page, &dialog, kListWidth, kListHeight, prefs::leftOf(*message),
                        prefs::bottomOf(*message) + 5, SizingMode::fixed, SizingMode::fixed, false, true);
    list->SetBorder(std::make_unique<CPaneBorder>(kOneStrokeFrame));
    // A dialog without settings passes a null list, which the table treats as having no items. The
    // table attaches itself to the scroll pane in its constructor.
    dialog.appsTable = new AppsTable(list, &content,
                                     dialog.settings() != nullptr ? &dialog.settings()->helperApps : nullptr);

    const CTextPane* typeLabel =
        prefs::makeLabel(page, dialog, "FILE_TYPE", 20, prefs::bottomOf(*list) + prefs::kRowGap, 100);
    dialog.fileTypeField = new CDialogTextFix(
        &page, &content, 70, prefs::kFieldHeight, prefs::rightOf(*typeLabel) + kFieldGap,
        prefs::topOf(*typeLabel), SizingMode::fixed, SizingMode::fixed, false, false, false);
    dialog.fileTypeField->SetConstraints(false, kFileTypeLimit);
    // Starts 10 to the right of the field and 5 above its top.
    const C3DButton* add =
        prefs::makePushButton(page, dialog, "ADD", prefs::rightOf(*dialog.fileTypeField) + 10,
                              prefs::topOf(*dialog.fileTypeField) - 5, kButtonWidth, kAddHelperAppCommand);
    // Its right edge lines up with the list's, and its top with ADD's. The button can be made just
    // now because it needs the table as its command handler.
    dialog.appsTable->removeButton =
        prefs::makePushButton(page, *dialog.appsTable, "REMOVE", prefs::rightOf(*list) - kButtonWidth,
                              prefs::topOf(*add), kButtonWidth, kRemoveHelperAppCommand);
    // The table's constructor had no button to update yet, so the button's first state is set
    // here: with nothing selected it takes no clicks.
    dialog.appsTable->updateRemoveButton();
}

} // namespace pelrano
