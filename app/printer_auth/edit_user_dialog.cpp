#include "app/printer_auth/edit_user_dialog.h"

#include <memory>
#include <string>
#include <utility>

#include "app/printer_auth/user_table.h"
#include "core/text/app_language.h"
#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_image_pane.h"
#include "framework/dialogs/alerts.h"
#include "framework/dialogs/c_dialog_director.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/dialogs/c_password_field.h"
#include "framework/loop/notification_code.h"
#include "framework/views/c_pane_border.h"
#include "framework/views/c_panorama.h"
#include "framework/views/c_scroll_pane.h"
#include "framework/views/c_title_pane.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

constexpr std::int16_t kUserLabelSize = 13;
constexpr std::int16_t kUserWindowOptions = 2;
constexpr std::int32_t kIconSize = 21;
constexpr std::int32_t kUserFieldWidth = 180;
constexpr std::uint32_t kAllSides = 0xF;

CTextPane* makeUserLabel(CPanorama& content, std::int32_t left, std::int32_t top, const char* key)
{
    auto* label = new CTextPane(&content, &content, kUserFieldWidth, 22, left, top, SizingMode::fixed,
                                SizingMode::fixed);
    label->SetFontSize(kUserLabelSize);
    label->SetText(AppLanguage::lookup(key));
    return label;
}

} // namespace

EditUserDialog::EditUserDialog(const Rect* rect, CDirector* director, PrinterAuthServices services)
    : CDLOGExtra(rect, director, kUserWindowOptions, false), m_services(std::move(services))
{
    if (m_services.settings != nullptr) {
        const List<UserAccess>& stored = m_services.settings->userList;
        for (std::int32_t i = 0; i < stored.count(); ++i)
            users.append(new UserAccess(*stored.get(i)));
    }
    sortUsers();
}

EditUserDialog::~EditUserDialog() = default;

void EditUserDialog::sortUsers()
{
    users.sort(&UserAccess::compareByName, nullptr);
}

void EditUserDialog::ExecuteCommand(std::int32_t command)
{
    switch (command) {
    case kOkCommand:
        if (current >= 0 && !validateFields())
            return;
        storeFields();
        if (m_services.settings != nullptr) {
            m_services.settings->userList.clear();
            m_services.settings->userList.takeAll(users);
            // save() logs why it failed.
            if (!m_services.settings->save())
                showAlert(AppLanguage::lookup("ERR_CANT_SAVE_TO_DISC"));
        }
        CDLOGExtra::ExecuteCommand(command);
        return;
    case kAddUserCommand:
        addUser();
        return;
    case kRemoveUserCommand:
        removeUser();
        return;
    case kImportUsersCommand:
        askImport();
        return;
    default:
        CDLOGExtra::ExecuteCommand(command);
        return;
    }
}

void EditUserDialog::DependencyChanged(CCollaborator* provider, NotificationCode reason, void* info)
{
    if (reason == kResignedTarget)
        commitUserName(provider);
    CDLOGExtra::DependencyChanged(provider, reason, info);
}

void EditUserDialog::selectUser(std::int32_t n)
{
    if (n == current || busy)
        return;
    busy = true;
    if (current >= 0) {
        if (!validateFields()) {
            table->SelectRow(current, false, true);
            busy = false;
            return;
        }
        storeFields();
        current = -1;
    }
    current = n;
    showCurrentUser();
    busy = false;
}

void EditUserDialog::tableSelectionChanged()
{
    std::int32_t row = table->GetSelectedRow();
    if (row >= users.count())
        row = -1;
    selectUser(row);
}

bool EditUserDialog::validateFields()
{
    const UString name = userNameField->GetTextUString();
    const UString password = passwordField->GetTextUString();
    if (name.isEmpty()) {
        {
            const TargetKeeper keeper(*this);
            showAlert(AppLanguage::lookup("USERNAME_NEEDED"));
        }
        userNameField->BecomeTarget(true);
        return false;
    }
    if (password.isEmpty()) {
        {
            const TargetKeeper keeper(*this);
            showAlert(AppLanguage::lookup("PASSWORD_NEEDED"));
        }
        passwordField->BecomeTarget(true);
        return false;
    }
    return true;
}

void EditUserDialog::storeFields()
{
    if (current < 0 || current >= users.count())
        return;
    UserAccess* user = users.get(current);
    user->setUserName(userNameField->GetTextUString());
    user->setPassword(passwordField->GetTextUString());
    table->resyncRows();
}

void EditUserDialog::showCurrentUser()
{
    const bool valid = current >= 0 && current < users.count();
    if (valid) {
        userNameField->SetTextUString(users.get(current)->userName());
        passwordField->SetTextUString(users.get(current)->password());
    }
    userNameLabel->SetHidden(!valid);
    userNameField->SetHidden(!valid);
    passwordLabel->SetHidden(!valid);
    passwordField->SetHidden(!valid);
    removeButton->SetAcceptsClicks(valid);
}

void EditUserDialog::addUser()
{
    if (current >= 0) {
        if (!validateFields())
            return;
        storeFields();
        current = -1;
    }
    users.append(new UserAccess());
    current = users.count() - 1;
    showCurrentUser();
    table->resyncRows();
    table->SelectRow(current, false, true);
    userNameField->BecomeTarget(true);
}

void EditUserDialog::removeUser()
{
    const std::int32_t row = table->GetSelectedRow();
    if (row < 0 || row >= users.count())
        return;
    users.deleteAt(row);
    if (current >= users.count())
        current = current > 0 ? current - 1 : -1;
    showCurrentUser();
    table->resyncRows();
    table->SelectRow(current, false, true);
}

void EditUserDialog::commitUserName(CCollaborator* provider)
{
    if (provider != static_cast<CCollaborator*>(userNameField) || current < 0 || current >= users.count())
        return;
    const UString name = userNameField->GetTextUString();
    UserAccess* user = users.get(current);
    if (name.equals(user->userName()))
        return;
    user->setUserName(name);
    sortUsers();
    const std::int32_t at = users.indexOf(user);
    if (at != current) {
        current = at;
        table->SelectRow(current, false, true);
    }
    table->resyncRows();
}

void EditUserDialog::askImport()
{
    const UString text = AppLanguage::lookup("CHOOSE_IMPORT_FILE");
    const TargetKeeper keeper(*this);
    if (alertWithCheckBox(text.wideChars(), nullptr, nullptr, nullptr, {}, 0))
        importFromFile();
}

void EditUserDialog::importFromFile()
{
    std::string path;
    if (!m_services.chooseImportFile || !m_services.chooseImportFile(path))
        return;
    if (!Preferences::importUsers(users, UString(path.c_str()))) {
        showAlert(AppLanguage::lookup("ERR_FILE_LOAD"));
        return;
    }
    sortUsers();
    current = -1;
    showCurrentUser();
    table->DeselectAll(true);
    table->resyncRows();
}

CWindow* EditUserTemplate::CreateDocumentWindow(CDLOGExtraDir& director)
{
    const Rect place{0, 0, kWidth, kHeight};
    dialog = new EditUserDialog(&place, &director, m_services);
    CreateContents(prepareContent(*dialog), director);
    return dialog;
}

void EditUserTemplate::CreateContents(CPanorama& contentPane, CDirector&)
{
    Rect frame;
    contentPane.GetFrame(frame);
    CDialogTextFix* heading = makeStaticText(contentPane, 10, 10, frame.width() - 10, 20);
    heading->SetAlignmentStyle(1);
    heading->SetFontStyle(1);
    heading->SetTextUString(AppLanguage::lookup("EDIT_USERS"));

    // The list and its table pass keys on to the dialog, which handles Tab, Return and Escape.
    auto* listFrame =
        new CScrollPane(&contentPane, dialog, frame.width() - 20, 120, 10, placeIn(*heading).bottom + 5,
                        SizingMode::fixed, SizingMode::fixed, false, true);
    auto border = std::make_unique<CPaneBorder>(kAllSides);
    border->SetColorRGB(160, 144, 160);
    listFrame->SetBorder(std::move(border));
    dialog->table = new UserTable(listFrame, dialog, *dialog);
    dialog->table->AddCols(1, 0);
    dialog->table->resyncRows();
    listFrame->SetPanorama(dialog->table);
    dialog->table->FitToEnclosureInterior(true, true);

    const Rect list = placeIn(*listFrame);
    auto* addButton = new IconButton(kPlusPicture, kAddUserCommand, &contentPane, dialog, kIconSize,
                                     kIconSize, list.left, list.bottom + 8);
    const Rect add = placeIn(*addButton);
    dialog->removeButton = new IconButton(kMinusPicture, kRemoveUserCommand, &contentPane, dialog, kIconSize,
                                          kIconSize, add.right + 1, add.top);
    // Reached by Tab like the fields; Space presses them.
    addButton->SetCanBeTarget(true);
    dialog->removeButton->SetCanBeTarget(true);
    makeButton(contentPane, *dialog, frame.right - 90, add.top - 2, kImportUsersCommand, "IMPORT");

    dialog->userNameLabel = makeUserLabel(contentPane, 10, add.bottom + 4, "USERNAME");
    const Rect nameLabel = placeIn(*dialog->userNameLabel);
    dialog->userNameField =
        new CDialogTextFix(&contentPane, &contentPane, nameLabel.width(), 18, nameLabel.left,
                           nameLabel.bottom, SizingMode::fixed, SizingMode::fixed, false, false, true);
    dialog->passwordLabel = makeUserLabel(contentPane, nameLabel.right + 10, nameLabel.top, "PASSWORD");
    const Rect passwordLabel = placeIn(*dialog->passwordLabel);
    dialog->passwordField =
        new CPasswordField(&contentPane, &contentPane, passwordLabel.width(), 18, passwordLabel.left,
                           passwordLabel.bottom, SizingMode::fixed, SizingMode::fixed);

    const C3DButton* ok =
        makeButton(contentPane, *dialog, frame.right - 90, frame.bottom - 35, kOkCommand, "OK");
    makeButton(contentPane, *dialog, frame.left + 10, placeIn(*ok).top, kCancelCommand, "CANCEL");

    dialog->selectUser(-1);
    dialog->table->resyncRows();
}

void showEditUserDialog(const PrinterAuthServices& services)
{
    EditUserTemplate windowTemplate(services);
    runAuthDialog(windowTemplate);
}

void showEditUserDialog(Preferences& settings)
{
    showEditUserDialog(programPrinterAuthServices(settings));
}

} // namespace pelrano
