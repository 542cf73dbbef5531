// The settings dialog's controls and the settings: loading, checking, saving, and the commands
// and notices of the pages' controls. Every control is reached through the dialog's members; a
// control whose page is not built (a null member) is neither read nor written.
#include <QComboBox>

#include <algorithm>
#include <array>
#include <functional>
#include <string>

#include "app/prefs/apps_table.h"
#include "app/prefs/helper_file_types.h"
#include "app/prefs/language_list.h"
#include "app/prefs/page_controls.h"
#include "app/prefs/preferences_dialog.h"
#include "app/prefs/preferences_template.h"
#include "app/window_settings.h"
#include "core/text/app_language.h"
#include "core/text/ustring.h"
#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/controls/c_popup_menu.h"
#include "framework/controls/c_popup_pane.h"
#include "framework/dialogs/c_dialog.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/dialogs/c_number_text.h"
#include "framework/dialogs/c_password_field.h"
#include "framework/loop/notification_code.h"
#include "framework/views/c_title_pane.h"
#include "framework/windows/c_bureaucrat.h"
#include "framework/windows/c_pane.h"
#include "framework/windows/c_window.h"
#include "server/files/shared_folder.h"
#include "settings/preferences.h"
#include "settings/program_folders.h"

namespace pelrano {

namespace {

// The shared folder shown cut to "..." and its last parts beyond this many parts.
constexpr int kSharedFolderPartsShown = 3;

using prefs::fieldNumber;
using prefs::setFieldNumber;
using prefs::setFieldText;
using prefs::tick;
using prefs::ticked;

// The box ticked when the flag is set (or, inverted, when it is clear).
void tickFromFlag(C3DCheckBox* box, const Preferences& settings, std::uint32_t flag, bool inverted = false)
{
    tick(box, (settings.testFlag(flag) != 0) != inverted);
}

void flagFromBox(Preferences& settings, std::uint32_t flag, const C3DCheckBox* box, bool inverted = false)
{
    if (box != nullptr)
        settings.setFlag(flag, ticked(box) != inverted ? 1 : 0);
}

// A margin's four fields in the settings' order: left, top, right, bottom.
using MarginFields = std::array<CDecimalText*, 4>;

MarginFields defaultMarginFields(const PreferencesDialog& dialog)
{
    return {dialog.defaultMarginLeftField, dialog.defaultMarginTopField, dialog.defaultMarginRightField,
            dialog.defaultMarginBottomField};
}

MarginFields imageMarginFields(const PreferencesDialog& dialog)
{
    return {dialog.imageMarginLeftField, dialog.imageMarginTopField, dialog.imageMarginRightField,
            dialog.imageMarginBottomField};
}

void forEachFieldBelow(CView& view, const std::function<void(CDialogText&)>& visit)
{
    for (std::int32_t i = 1; i <= view.CountSubviews(); ++i) {
        CView& sub = *view.SubviewAt(i);
        if (auto* field = dynamic_cast<CDialogText*>(&sub))
            visit(*field);
        forEachFieldBelow(sub, visit);
    }
}

} // namespace

void PreferencesDialog::showLength(CDecimalText& field, double millimetres, LengthKind kind)
{
    m_lengths.show(field, millimetres, kind);
}

double PreferencesDialog::readLength(CDecimalText& field) const
{
    return m_lengths.read(field);
}

void PreferencesDialog::selectForTyping(CDialogText& field)
{
    field.SelectAll(true);
    // Ticked by the user (the window shows): what is typed next replaces the field's text, so
    // that the keyboard alone can tick the box and enter the value.
    if (CWindow* window = GetWindow(); window != nullptr && window->IsVisible())
        field.BecomeTarget(true);
}

void PreferencesDialog::showPortField(bool ticked)
{
    if (serverPortField == nullptr)
        return;
    // The port's own check (validateSettings) is its only one, and only while the box is
    // ticked: a hidden field never blocks, and every wrong entry gets the port's message.
    serverPortField->SetConstraints(false, serverPortField->GetMaxLength());
    serverPortField->SetValidateOnLeaving(false);
    showViewIf(serverPortField, ticked);
    if (ticked)
        selectForTyping(*serverPortField);
}

void PreferencesDialog::showPasswordFields(bool ticked)
{
    if (passwordField != nullptr) {
        passwordField->SetConstraints(ticked, passwordField->GetMaxLength());
        showViewIf(passwordField, ticked);
        if (ticked)
            selectForTyping(*passwordField);
    }
    showViewIf(doesNotApplyProxyText, ticked);
    showViewIf(allowPasswordSaveDeviceCheckBox, ticked);
}

void PreferencesDialog::DependencyChanged(CCollaborator* provider, NotificationCode reason, void* info)
{
    if (reason == kControlValueChanged && info != nullptr && provider != nullptr) {
        const bool on = *static_cast<const std::int32_t*>(info) != 0;
        if (provider == useCustomPortCheckBox)
            showPortField(on);
        else if (provider == passwordProtectedCheckBox)
            showPasswordFields(on);
    }
    if (reason == kPopupChoice && provider != nullptr && provider == relayKindPopup)
        relayKindChanged();
    CDLOGExtraDir::DependencyChanged(provider, reason, info);
}

std::string sharedFolderShown(const std::string& path)
{
    // The parts between the separators; a trailing one ends no part ("/" is one empty part).
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    if (parts.size() > 2 && parts.back().empty())
        parts.pop_back();
    if (static_cast<int>(parts.size()) <= kSharedFolderPartsShown)
        return path;
    std::string text = "...";
    for (std::size_t i = parts.size() - kSharedFolderPartsShown; i < parts.size(); ++i)
        text += "/" + parts[i];
    return text;
}

void PreferencesDialog::showSharedFolder()
{
    if (sharedFolderText == nullptr)
        return;
    UString path = sharedFolder;
    if (path.isEmpty() && m_services.settings != nullptr) {
        UString setting = m_services.settings->sharedFolder;
        path = m_services.settings->programFolders().getSharedFilesDirectory(setting);
    }
    const std::string text = sharedFolderShown(utf8Of(path));
    UString shown;
    shown.assign(text.c_str(), kCodePageUTF8);
    sharedFolderText->SetText(shown);
}

void PreferencesDialog::updateServiceDependents()
{
    const bool service = ticked(runAsServiceCheckBox);
    for (C3DCheckBox* box : {manuallyPrintDocumentsCheckBox, manualPrintExternalDocsCheckBox,
                             printPreviewCheckBox, deleteManualDocsAfterPrintCheckBox}) {
        if (box != nullptr)
            box->SetAcceptsClicks(!service);
    }
    showViewIf(serviceLogButton, service);
}

void PreferencesDialog::loadControls()
{
    if (m_services.settings == nullptr)
        return;
    Preferences& settings = *m_services.settings;
    using Flag = PreferencesFlag;

    metricUnits = localeMeasuresMetric();
    m_lengths = LengthFields(metricUnits);

    tickFromFlag(printPreviewCheckBox, settings, Flag::printPreview);
    tickFromFlag(manuallyPrintDocumentsCheckBox, settings, Flag::printManually);
    tickFromFlag(manualPrintExternalDocsCheckBox, settings, Flag::printExtManual);
    tickFromFlag(deleteManualDocsAfterPrintCheckBox, settings, Flag::keepManualAfterPrint, true);
    tickFromFlag(systemTrayCheckBox, settings, Flag::runHidden);
    tickFromFlag(startAtBootCheckBox, settings, Flag::autoStart);
    tickFromFlag(autoCheckForUpdatesCheckBox, settings, Flag::autoUpdate);
    tickFromFlag(downloadUpdatesCheckBox, settings, Flag::autoDownloadUpdate);
    tickFromFlag(showTwitterNewsCheckBox, settings, Flag::showTwitterNews, true);
    tickFromFlag(printContactNotesCheckBox, settings, Flag::contactPrintNote, true);
    tickFromFlag(compatibilityPrintingModeCheckBox, settings, Flag::compatibilityPrinting);
    tick(runAsServiceCheckBox, m_services.effects.hasService && m_services.effects.hasService());

    tickFromFlag(allowUsersDeleteFilesCheckBox, settings, Flag::fileSharingCanDelete, true);
    tickFromFlag(allowFileSharingCheckBox, settings, Flag::allowFileSharing, true);
    tickFromFlag(enableClipboardSharingCheckBox, settings, Flag::allowClipReceive);
    tickFromFlag(openClipItemsCheckBox, settings, Flag::dontOpenReceivedClips, true);
    if (chooseButton != nullptr)
        chooseButton->SetAcceptsClicks(ticked(allowFileSharingCheckBox));

    if (settings.testFlag(Flag::imagePortrait) != 0)
        tick(imagesPrintedPortraitRadio, true);
    else
        tick(imagesPrintedLandscapeRadio, true);

    // Ticked first, so that the last notice always carries the loaded state.
    tick(useCustomPortCheckBox, true);
    tick(useCustomPortCheckBox, settings.serverPort != Preferences::kDefaultPort);
    setFieldNumber(serverPortField, settings.serverPort);
    setFieldNumber(textFontSizeField, settings.textFontSize);
    setFieldNumber(contactFontSizeField, settings.contactFontSize);

    for (CTextPane* unit : {defaultMarginsUnitText, imagePrintSizeUnitText, imageMarginsUnitText}) {
        if (unit != nullptr)
            unit->SetTextC(m_lengths.unitText());
    }
    tickFromFlag(fillPageCustomMarginCheckBox, settings, Flag::imageFillPageUsesMargins);
    if (imagePrintSizeField != nullptr)
        showLength(*imagePrintSizeField, settings.imageSizeMM, LengthKind::ImagePrintSize);
    const MarginFields defaultMargins = defaultMarginFields(*this);
    const MarginFields imageMargins = imageMarginFields(*this);
    for (std::size_t i = 0; i < 4; ++i) {
        if (defaultMargins[i] != nullptr)
            showLength(*defaultMargins[i], settings.defaultMarginsMM[i], LengthKind::Margin);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        if (imageMargins[i] != nullptr)
            showLength(*imageMargins[i], settings.imageMarginsMM[i], LengthKind::Margin);
    }
    if (imageScalingField != nullptr)
        imageScalingField->SetTextString(imageScalingField->NumberText(settings.imageScalePercent));
    setFieldText(serverNameField, settings.getServerName());

    tick(passwordProtectedCheckBox, true);
    tick(passwordProtectedCheckBox, !settings.password.isEmpty());
    setFieldText(passwordField, settings.password);
    tickFromFlag(allowPasswordSaveDeviceCheckBox, settings, Flag::savePassword, true);

    sharedFolder = settings.sharedFolder;
    showSharedFolder();
    showViewIf(openClipItemsCheckBox, ticked(enableClipboardSharingCheckBox));
    if (languagePopup != nullptr)
        fillLanguagePopup(*languagePopup, settings.language);
    updateServiceDependents();
    // As the update box's command leaves it: no download choice without automatic checks.
    showViewIf(downloadUpdatesCheckBox, ticked(autoCheckForUpdatesCheckBox));
    loadRemotePrinting();
    if (printRemotelyPage != nullptr && !printRemotelyPage->IsVisible()) {
        printRemotelyPage->Show();
        printRemotelyPage->Hide();
    }
}

void PreferencesDialog::bringPageForward(CView& view)
{
    for (std::int32_t command : kTabRowOrder) {
        CPane* page = pageOf(command);
        for (CView* enclosure = &view; page != nullptr && enclosure != nullptr;
             enclosure = enclosure->GetEnclosure()) {
            if (enclosure != page)
                continue;
            if (!page->IsVisible()) {
                for (std::int32_t other : kTabRowOrder)
                    showViewIf(pageOf(other), other == command);
            }
            return;
        }
    }
}

bool PreferencesDialog::validateFields()
{
    CDialog* dialog = GetDialog();
    if (dialog == nullptr)
        return true;
    // As the framework's check: the field being edited first (a window that is not top-level
    // keeps it as the target), else the window takes the target, which makes the field leave.
    if (!dialog->IsTopLevel()) {
        if (auto* field = dynamic_cast<CDialogText*>(currentCommandTarget());
            field != nullptr && field != serverPortField && !field->Validate()) {
            dialog->Select();
            return false;
        }
    } else if (!dialog->BecomeTarget(true)) {
        return false;
    }
    CDialogText* failed = nullptr;
    forEachFieldBelow(*dialog, [&](CDialogText& field) {
        if (failed != nullptr || &field == serverPortField)
            return;
        if (!field.Validate())
            failed = &field;
    });
    if (failed == nullptr)
        return true;
    bringPageForward(*failed);
    dialog->Select();
    failed->SelectAll(true);
    failed->BecomeTarget(true);
    return false;
}

bool PreferencesDialog::validateSettings()
{
    auto refuse = [this](const char* key, CDialogText* focus) {
        if (m_services.alert)
            m_services.alert(utf8Of(AppLanguage::lookup(key)).c_str());
        if (focus != nullptr) {
            bringPageForward(*focus);
            focus->SelectAll(true);
            focus->BecomeTarget(true);
        }
        return false;
    };
    if (serverPortField != nullptr && ticked(useCustomPortCheckBox)) {
        std::int32_t port = 0;
        if (!fieldNumber(*serverPortField, port) || Preferences::isValidPort(port) == 0)
            return refuse("INVALID_SERVER_PORT_RANGE", serverPortField);
    }
    if (!validateRelayAddress())
        return false;
    if (advancedPage != nullptr && advancedPage->IsVisible() && ticked(runAsServiceCheckBox) &&
        ticked(compatibilityPrintingModeCheckBox))
        return refuse("SERVICE_COMPAT_TEST", nullptr);
    return true;
}

void PreferencesDialog::saveControls()
{
    if (m_services.settings != nullptr)
        applySavedSettings(storeControls(), m_services.effects);
}

SavedSettingsChange PreferencesDialog::storeControls()
{
    SavedSettingsChange change;
    if (m_services.settings == nullptr)
        return change;
    Preferences& settings = *m_services.settings;
    using Flag = PreferencesFlag;

    change.trayBefore = settings.testFlag(Flag::runHidden) != 0;
    change.portBefore = settings.serverPort;

    flagFromBox(settings, Flag::printPreview, printPreviewCheckBox);
    flagFromBox(settings, Flag::printManually, manuallyPrintDocumentsCheckBox);
    flagFromBox(settings, Flag::printExtManual, manualPrintExternalDocsCheckBox);
    flagFromBox(settings, Flag::keepManualAfterPrint, deleteManualDocsAfterPrintCheckBox, true);
    flagFromBox(settings, Flag::runHidden, systemTrayCheckBox);
    flagFromBox(settings, Flag::autoStart, startAtBootCheckBox);
    flagFromBox(settings, Flag::compatibilityPrinting, compatibilityPrintingModeCheckBox);
    flagFromBox(settings, Flag::imagePortrait, imagesPrintedPortraitRadio);
    flagFromBox(settings, Flag::autoUpdate, autoCheckForUpdatesCheckBox);
    flagFromBox(settings, Flag::autoDownloadUpdate, downloadUpdatesCheckBox);
    flagFromBox(settings, Flag::showTwitterNews, showTwitterNewsCheckBox, true);
    flagFromBox(settings, Flag::contactPrintNote, printContactNotesCheckBox, true);
    flagFromBox(settings, Flag::fileSharingCanDelete, allowUsersDeleteFilesCheckBox, true);
    flagFromBox(settings, Flag::allowFileSharing, allowFileSharingCheckBox, true);
    flagFromBox(settings, Flag::allowClipReceive, enableClipboardSharingCheckBox);
    flagFromBox(settings, Flag::dontOpenReceivedClips, openClipItemsCheckBox, true);

    change.runAsService = ticked(runAsServiceCheckBox);

    if (useCustomPortCheckBox != nullptr) {
        std::int32_t port = Preferences::kDefaultPort;
        if (ticked(useCustomPortCheckBox) && serverPortField != nullptr)
            fieldNumber(*serverPortField, port);
        settings.serverPort = static_cast<std::uint16_t>(port);
    }
    if (textFontSizeField != nullptr)
        settings.textFontSize = static_cast<std::int16_t>(textFontSizeField->GetValue());
    if (contactFontSizeField != nullptr)
        settings.contactFontSize = static_cast<std::int16_t>(contactFontSizeField->GetValue());
    flagFromBox(settings, Flag::imageFillPageUsesMargins, fillPageCustomMarginCheckBox);

    if (imagePrintSizeField != nullptr)
        settings.imageSizeMM = readLength(*imagePrintSizeField);
    const MarginFields defaultMargins = defaultMarginFields(*this);
    const MarginFields imageMargins = imageMarginFields(*this);
    for (std::size_t i = 0; i < 4; ++i) {
        if (defaultMargins[i] != nullptr)
            settings.defaultMarginsMM[i] = readLength(*defaultMargins[i]);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        if (imageMargins[i] != nullptr)
            settings.imageMarginsMM[i] = readLength(*imageMargins[i]);
    }
    if (imageScalingField != nullptr)
        settings.imageScalePercent = std::max(1.0, imageScalingField->GetValue());
    if (serverNameField != nullptr)
        serverNameField->GetTextString(settings.serverName);

    if (passwordProtectedCheckBox != nullptr) {
        if (ticked(passwordProtectedCheckBox)) {
            if (passwordField != nullptr)
                passwordField->GetTextString(settings.password);
            flagFromBox(settings, Flag::savePassword, allowPasswordSaveDeviceCheckBox, true);
        } else {
            settings.setFlag(Flag::savePassword, 0);
            settings.password.clear();
        }
    }
    if (sharedFolderText != nullptr)
        settings.sharedFolder = sharedFolder;
    if (languagePopup != nullptr) {
        const UString languageBefore = AppLanguage::shared().languageCode();
        saveLanguage(*languagePopup, settings);
        change.languageChanged = AppLanguage::shared().languageCode() != languageBefore;
    }
    if (relayKindPopup != nullptr) {
        change.relaysChanged = saveRemotePrinting();
        relayDraft.commitTo(settings);
    }

    change.trayNow = settings.testFlag(Flag::runHidden) != 0;
    change.portNow = settings.serverPort;
    return change;
}

void PreferencesDialog::chooseSharedFolder()
{
    if (!m_services.chooseFolder || m_services.settings == nullptr)
        return;
    UString start = sharedFolder;
    if (start.isEmpty()) {
        UString setting = m_services.settings->sharedFolder;
        start = m_services.settings->programFolders().getSharedFilesDirectory(setting);
    }
    std::string folder = utf8Of(start);
    if (!m_services.chooseFolder(folder))
        return;
    sharedFolder.assign(folder.c_str(), kCodePageUTF8);
    showSharedFolder();
    if (m_services.alert &&
        SharedFolder::holdsGuarded(sharedFolder, m_services.settings->programFolders().ownFolders()))
        m_services.alert(utf8Of(AppLanguage::lookup("SHARED_FOLDER_HOLDS_PROGRAM_FOLDERS")).c_str());
}

void PreferencesDialog::addFileType()
{
    if (fileTypeField == nullptr || m_services.settings == nullptr)
        return;
    UString typed;
    fileTypeField->GetTextString(typed);
    switch (addHelperFileType(m_services.settings->helperApps, typed)) {
    case AddedFileType::Empty:
        if (m_services.alert)
            m_services.alert(utf8Of(AppLanguage::lookup("ENTER_FILE_TYPE")).c_str());
        return;
    case AddedFileType::Known:
        return;
    case AddedFileType::Added:
        fileTypeField->SetTextString(UString());
        if (appsTable != nullptr)
            appsTable->reload();
        return;
    }
}

bool PreferencesDialog::executeControlCommand(std::int32_t command)
{
    switch (command) {
    case kChooseSharedFolderCommand:
        chooseSharedFolder();
        return true;
    case kCheckNowCommand:
        if (m_services.requestUpdateCheck)
            m_services.requestUpdateCheck();
        CDLOGExtraDir::ExecuteCommand(kOkCommand);
        return true;
    case kAutoCheckForUpdatesCommand:
        showViewIf(downloadUpdatesCheckBox, ticked(autoCheckForUpdatesCheckBox));
        return true;
    case kRunAsServiceCommand:
        updateServiceDependents();
        return true;
    case kClipboardSharingCommand:
        showViewIf(openClipItemsCheckBox, ticked(enableClipboardSharingCheckBox));
        return true;
    case kAllowFileSharingCommand:
        if (chooseButton != nullptr)
            chooseButton->SetAcceptsClicks(ticked(allowFileSharingCheckBox));
        return true;
    case kResetWarningsCommand:
        if (m_services.settings != nullptr)
            m_services.settings->resetWarnings();
        return true;
    case kAddHelperAppCommand:
        addFileType();
        return true;
    default:
        return false;
    }
}

} // namespace pelrano
