/*
 * Builds the advanced page's controls from top to bottom and stores those the dialog needs later
 * in its members. Each control's position is computed from the one made before it, so the order of
 * the statements is the layout: a member must be set before the next line reads it. The row width
 * comes from the general page, which must therefore exist already.
 */
#include <limits>

#include "app/prefs/page_controls.h"
#include "app/prefs/preferences_dialog.h"
#include "app/prefs/preferences_pages.h"
#include "app/prefs/preferences_template.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/dialogs/c_number_text.h"
#include "framework/views/c_panorama.h"

namespace pelrano {

void buildAdvancedPage(PreferencesDialog& dialog, CPane& page, CPanorama& content)
{
    const std::int32_t row = prefs::rowWidth(*dialog.generalPage);
    constexpr std::int32_t left = prefs::kLeftColumn;
    // Each box one row below the control above it.
    const auto below = [](const CPane& above) { return prefs::bottomOf(above) + prefs::kRowGap; };

    // The first box has a fixed top and width; the tops of the others follow from it, so moving
    // this one shifts the whole column.
    dialog.systemTrayCheckBox = prefs::makeCheckBox(page, dialog, "PREF_SYSTEM_TRAY", left, 25, 350);
    dialog.startAtBootCheckBox =
        prefs::makeCheckBox(page, dialog, "PREF_START_AT_BOOT", left, below(*dialog.systemTrayCheckBox), row);
    // This box and the update check pass a command of their own; the other boxes leave that
    // argument at its default.
    dialog.runAsServiceCheckBox =
        prefs::makeCheckBox(page, dialog, "PREF_RUN_AS_SERVICE", left, below(*dialog.startAtBootCheckBox),
                            row, kRunAsServiceCommand);
    dialog.printPreviewCheckBox =
        prefs::makeCheckBox(page, dialog, "PRINT_PREVIEW", left, below(*dialog.runAsServiceCheckBox), row);
    dialog.manuallyPrintDocumentsCheckBox = prefs::makeCheckBox(
        page, dialog, "MANUALLY_PRINT_DOCUMENTS", left, below(*dialog.printPreviewCheckBox), row);
    dialog.manualPrintExternalDocsCheckBox = prefs::makeCheckBox(
        page, dialog, "MANUAL_PRINT_EXTERNAL_DOCS", left, below(*dialog.manuallyPrintDocumentsCheckBox), row);
    dialog.deleteManualDocsAfterPrintCheckBox =
        prefs::makeCheckBox(page, dialog, "DELETE_MANUAL_DOCS_AFTER_PRINT", left,
                            below(*dialog.manualPrintExternalDocsCheckBox), row);
    dialog.compatibilityPrintingModeCheckBox =
        prefs::makeCheckBox(page, dialog, "COMPATIBILITY_PRINTING_MODE", left,
                            below(*dialog.deleteManualDocsAfterPrintCheckBox), row);
    // Made 150 narrower than a full row to leave room for the port field on the same line.
    dialog.useCustomPortCheckBox = prefs::makeCheckBox(
        page, dialog, "USE_CUSTOM_PORT", left, below(*dialog.compatibilityPrintingModeCheckBox), row - 150);
    // The port field stands 15 beyond the box's end and 3 lower; it has no range of its own
    // (the dialog's check tests the port).
    dialog.serverPortField = new CIntegerText(
        &page, &content, 70, prefs::kFieldHeight, row - 117, prefs::topOf(*dialog.useCustomPortCheckBox) + 3,
        SizingMode::stretch, SizingMode::stretch, -1, false, false, true,
        std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), 0, false);
    // Hangs below the port field rather than its check box, because the field starts lower on that
    // shared line.
    dialog.autoCheckForUpdatesCheckBox =
        prefs::makeCheckBox(page, dialog, "AUTO_CHECK_FOR_UPDATES", left, below(*dialog.serverPortField), row,
                            kAutoCheckForUpdatesCommand);
    // Indented by 20 to show that it belongs to the update check above.
    dialog.downloadUpdatesCheckBox = prefs::makeCheckBox(page, dialog, "DOWNLOAD_UPDATES", left + 20,
                                                         below(*dialog.autoCheckForUpdatesCheckBox), row);
    // Shares the line of the update check box: starting at row - 120 and 120 wide, it ends at row.
    // It is not stored in the dialog.
    prefs::makePushButton(page, dialog, "CHECK_NOW", row - 120,
                          prefs::topOf(*dialog.autoCheckForUpdatesCheckBox), 120, kCheckNowCommand);
    // Placed below the download box, not the button, which sits one line higher.
    dialog.showTwitterNewsCheckBox = prefs::makeCheckBox(page, dialog, "SHOW_TWITTER_NEWS", left,
                                                         below(*dialog.downloadUpdatesCheckBox), row);
}

} // namespace pelrano
