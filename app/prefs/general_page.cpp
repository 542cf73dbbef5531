#include "app/prefs/page_controls.h"
#include "app/prefs/preferences_dialog.h"
#include "app/prefs/preferences_pages.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/controls/c_popup_pane.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/dialogs/c_number_text.h"
#include "framework/views/c_panorama.h"
#include "framework/views/c_title_pane.h"

namespace pelrano {

void buildGeneralPage(PreferencesDialog& dialog, CPane& page, CPanorama& content)
{
    constexpr std::int16_t kLanguageMenu = 1000;
    constexpr std::int32_t kFontSizeLabelWidth = 240;
    constexpr std::int32_t kFontSizeFieldWidth = 40;
    constexpr std::int32_t kSmallestFontSize = 5;
    constexpr std::int32_t kLargestFontSize = 50;
    constexpr std::int32_t kServerNameLimit = 32766;

    const CTextPane* textSizeLabel =
        prefs::makeLabel(page, dialog, "TEXT_FONT_SIZE", 2, 40, kFontSizeLabelWidth, prefs::kAlignRight);
    dialog.textFontSizeField = prefs::makeIntegerField(page, content, prefs::rightOf(*textSizeLabel) + 10,
                                                       prefs::topOf(*textSizeLabel), kFontSizeFieldWidth,
                                                       kSmallestFontSize, kLargestFontSize);
    const CTextPane* contactSizeLabel = prefs::makeLabel(
        page, dialog, "CONTACT_FONT_SIZE", 2, prefs::bottomOf(*dialog.textFontSizeField) + prefs::kRowGap,
        prefs::widthOf(*textSizeLabel), prefs::kAlignRight);
    dialog.contactFontSizeField = prefs::makeIntegerField(
        page, content, prefs::rightOf(*contactSizeLabel) + 10, prefs::topOf(*contactSizeLabel),
        kFontSizeFieldWidth, kSmallestFontSize, kLargestFontSize);
    const CTextPane* languageLabel =
        prefs::makeLabel(page, dialog, "LANGUAGE", prefs::rightOf(*dialog.textFontSizeField) + 5,
                         prefs::topOf(*dialog.textFontSizeField), 100, prefs::kAlignRight);
    dialog.languagePopup = new CBroadcastPop(kLanguageMenu, &page, &page, 150, prefs::kPopupHeight,
                                             prefs::rightOf(*languageLabel) + 3, prefs::topOf(*languageLabel),
                                             false, false, true);

    dialog.printContactNotesCheckBox =
        prefs::makeCheckBox(page, dialog, "PRINT_CONTACT_NOTES", prefs::kLeftColumn,
                            prefs::bottomOf(*dialog.contactFontSizeField) + prefs::kRowGap, 350);
    // The heading takes the whole room left of the TOP label, so that the longer translations
    // show whole.
    const CTextPane* marginsHeading = prefs::makeLabel(
        page, dialog, "DEFAULT_MARGINS", prefs::kLeftColumn,
        prefs::bottomOf(*dialog.printContactNotesCheckBox) + 22, prefs::kMarginColumn - prefs::kLeftColumn);
    const prefs::MarginCross margins = prefs::makeMarginCross(page, dialog, content, *marginsHeading);
    dialog.defaultMarginTopField = margins.top;
    dialog.defaultMarginLeftField = margins.left;
    dialog.defaultMarginsUnitText = margins.unit;
    dialog.defaultMarginRightField = margins.right;
    dialog.defaultMarginBottomField = margins.bottom;

    const CTextPane* nameLabel =
        prefs::makeLabel(page, dialog, "PELRANO_NAME", prefs::kLeftColumn,
                         prefs::bottomOf(*margins.bottomLabel) + 30, 200, prefs::kAlignRight);
    dialog.serverNameField = new CDialogTextFix(&page, &content, 150, prefs::kFieldHeight,
                                                prefs::rightOf(*nameLabel) + 5, prefs::topOf(*nameLabel),
                                                SizingMode::fixed, SizingMode::fixed, false, false, false);
    dialog.serverNameField->SetConstraints(false, kServerNameLimit);
}

} // namespace pelrano
