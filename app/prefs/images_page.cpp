#include "app/prefs/page_controls.h"
#include "app/prefs/preferences_dialog.h"
#include "app/prefs/preferences_pages.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/dialogs/c_number_text.h"
#include "framework/views/c_panorama.h"
#include "framework/views/c_title_pane.h"

namespace pelrano {

void buildImagesPage(PreferencesDialog& dialog, CPane& page, CPanorama& content)
{
    constexpr std::int32_t kRadioWidth = 350;
    constexpr std::int32_t kRowLabelWidth = 230;
    constexpr std::int32_t kNumberWidth = 70;
    constexpr double kSmallestScaling = 1.0;
    constexpr double kLargestScaling = 1000.0;

    dialog.imagesPrintedPortraitRadio =
        prefs::makeRadio(page, dialog, "IMAGES_PRINTED_PORTRAIT", prefs::kLeftColumn, 30, kRadioWidth);
    dialog.imagesPrintedLandscapeRadio =
        prefs::makeRadio(page, dialog, "IMAGES_PRINTED_LANDSCAPE", prefs::kLeftColumn,
                         prefs::bottomOf(*dialog.imagesPrintedPortraitRadio), kRadioWidth);

    const CTextPane* sizeLabel =
        prefs::makeLabel(page, dialog, "IMAGE_PRINT_SIZE", prefs::kLeftColumn,
                         prefs::bottomOf(*dialog.imagesPrintedLandscapeRadio) + 17, kRowLabelWidth);
    dialog.imagePrintSizeField = prefs::makeDecimalField(page, content, prefs::rightOf(*sizeLabel) + 10,
                                                         prefs::topOf(*sizeLabel), kNumberWidth);
    dialog.imagePrintSizeUnitText =
        prefs::makePlainLabel(page, dialog, UString("u1"), prefs::rightOf(*dialog.imagePrintSizeField) + 10,
                              prefs::topOf(*sizeLabel), 80);

    const CTextPane* scalingLabel =
        prefs::makeLabel(page, dialog, "IMAGE_SCALING", prefs::kLeftColumn, prefs::bottomOf(*sizeLabel) + 12,
                         prefs::widthOf(*sizeLabel));
    dialog.imageScalingField = prefs::makeDecimalField(page, content, prefs::rightOf(*scalingLabel) + 10,
                                                       prefs::topOf(*scalingLabel), kNumberWidth);
    dialog.imageScalingField->SetDecimals(1);
    dialog.imageScalingField->SetRange(kSmallestScaling, kLargestScaling);
    const CTextPane* percent =
        prefs::makePlainLabel(page, dialog, UString("%"), prefs::rightOf(*dialog.imageScalingField) + 5,
                              prefs::topOf(*scalingLabel), 20);

    const CTextPane* marginsHeading = prefs::makeLabel(page, dialog, "IMAGE_MARGINS", prefs::kLeftColumn,
                                                       prefs::bottomOf(*percent) + 22, 300);
    const prefs::MarginCross margins = prefs::makeMarginCross(page, dialog, content, *marginsHeading);
    dialog.imageMarginTopField = margins.top;
    dialog.imageMarginLeftField = margins.left;
    dialog.imageMarginsUnitText = margins.unit;
    dialog.imageMarginRightField = margins.right;
    dialog.imageMarginBottomField = margins.bottom;

    dialog.fillPageCustomMarginCheckBox =
        prefs::makeCheckBox(page, dialog, "FILL_PAGE_CUSTOM_MARGIN", prefs::kLeftColumn,
                            prefs::bottomOf(*margins.bottomLabel) + prefs::kRowGap, 410);
}

} // namespace pelrano
