#include "app/prefs/page_controls.h"
#include "app/prefs/preferences_dialog.h"
#include "app/prefs/preferences_pages.h"
#include "app/prefs/preferences_template.h"
#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/dialogs/c_password_field.h"
#include "framework/views/c_panorama.h"
#include "framework/views/c_title_pane.h"

namespace pelrano {

void buildSharingPage(PreferencesDialog& dialog, CPane& page, CPanorama&)
{
    const std::int32_t row = prefs::rowWidth(*dialog.generalPage);
    constexpr std::int32_t left = prefs::kLeftColumn;
    constexpr std::int32_t indent = 68;
    constexpr std::int32_t kResetWidth = 300;
    const auto below = [](const CPane& above, std::int32_t gap) { return prefs::bottomOf(above) + gap; };

    const CTextPane* heading = prefs::makeLabel(page, dialog, "SETTINGS_FOR_FILE_APPS", left, 25, row);
    dialog.passwordProtectedCheckBox =
        prefs::makeCheckBox(page, dialog, "PASSWORD_PROTECTED", left, below(*heading, prefs::kRowGap), row);
    dialog.passwordField = new CPasswordField(&page, &page, 100, prefs::kFieldHeight, indent,
                                              below(*dialog.passwordProtectedCheckBox, prefs::kRowGap),
                                              SizingMode::fixed, SizingMode::fixed);
    dialog.doesNotApplyProxyText =
        prefs::makeLabel(page, dialog, "DOES_NOT_APPLY_PROXY", prefs::rightOf(*dialog.passwordField) + 5,
                         prefs::topOf(*dialog.passwordField), row);
    dialog.doesNotApplyProxyText->SetFontSize(prefs::kNoteTextSize);
    dialog.allowPasswordSaveDeviceCheckBox =
        prefs::makeCheckBox(page, dialog, "ALLOW_PASSWORD_SAVE_DEVICE", prefs::leftOf(*dialog.passwordField),
                            below(*dialog.passwordField, prefs::kRowGap), row);

    dialog.allowFileSharingCheckBox =
        prefs::makeCheckBox(page, dialog, "ALLOW_FILE_SHARING", left,
                            below(*dialog.allowPasswordSaveDeviceCheckBox, 5), row, kAllowFileSharingCommand);
    const CTextPane* folderLabel =
        prefs::makeLabel(page, dialog, "SHARED_FILES_DIRECTORY", left,
                         below(*dialog.allowFileSharingCheckBox, prefs::kRowGap), row);
    dialog.chooseButton = prefs::makePushButton(
        page, dialog, "CHOOSE", left, below(*folderLabel, prefs::kRowGap), 100, kChooseSharedFolderCommand);
    dialog.sharedFolderText =
        prefs::makePlainLabel(page, dialog, UString(), prefs::rightOf(*dialog.chooseButton) + 5,
                              prefs::topOf(*dialog.chooseButton) + 3, row);
    dialog.allowUsersDeleteFilesCheckBox = prefs::makeCheckBox(page, dialog, "ALLOW_USERS_DELETE_FILES", left,
                                                               below(*dialog.sharedFolderText, 20), row);

    dialog.enableClipboardSharingCheckBox =
        prefs::makeCheckBox(page, dialog, "ENABLE_CLIPBOARD_SHARING", left,
                            below(*dialog.allowUsersDeleteFilesCheckBox, 20), row, kClipboardSharingCommand);
    dialog.openClipItemsCheckBox =
        prefs::makeCheckBox(page, dialog, "OPEN_CLIP_ITEMS", left,
                            below(*dialog.enableClipboardSharingCheckBox, prefs::kRowGap), row);
    prefs::makePushButton(page, dialog, "RESET_WARNINGS",
                          (prefs::widthOf(*dialog.generalPage) - kResetWidth) / 2,
                          below(*dialog.openClipItemsCheckBox, 10), kResetWidth, kResetWarningsCommand);
}

} // namespace pelrano
