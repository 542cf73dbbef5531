#pragma once

#include <cstdint>

#include "app/printer_auth/printer_auth_services.h"
#include "core/text/list.h"
#include "framework/dialogs/c_dialog.h"
#include "framework/dialogs/window_template.h"
#include "settings/user_access.h"

namespace pelrano {

class CDialogTextFix;
class CPanorama;
class CPasswordField;
class CTextPane;
class IconButton;
class Preferences;
class UserTable;

// The user-list dialog's commands and pictures.
inline constexpr std::int32_t kAddUserCommand = 5028;
inline constexpr std::int32_t kRemoveUserCommand = 5029;
inline constexpr std::int32_t kImportUsersCommand = 5030;
inline constexpr std::uint16_t kPlusPicture = 2050;
inline constexpr std::uint16_t kMinusPicture = 2051;

// The user-list dialog: a working copy of the settings' user list, sorted by name (the user's
// locale, case ignored), shown in a one-column table of names; the selected user's name and
// password in two fields. Add (5028), remove (5029) and import (5030, a CSV file) change the
// copy; OK (100) checks the user being edited, stores the fields into it, replaces the settings'
// list by the copy (in its working order) and saves the settings; every other ending drops the
// copy. Leaving a user (another row, a click outside the rows, add, OK) needs a name and a
// password: "USERNAME_NEEDED" or "PASSWORD_NEEDED", the focus in the empty field, the user's
// row selected again. Passwords are never drawn or logged.
//
// Lifetime: made by EditUserTemplate for one showEditUserDialog run, deleted with its director;
// the control pointers are the window's panes. Main thread.
class EditUserDialog : public CDLOGExtra {
public:
    EditUserDialog(const Rect* rect, CDirector* director, PrinterAuthServices services);
    ~EditUserDialog() override;

    void ExecuteCommand(std::int32_t command) override;
    // Commits an edited user name when the name field stops being the command target.
    void DependencyChanged(CCollaborator* provider, NotificationCode reason, void* info) override;

    // Makes user n current (-1: nobody), leaving the current one through validateFields.
    void selectUser(std::int32_t n);
    // The table's selection changed: its first selected row becomes current.
    void tableSelectionChanged();
    // Both fields hold text; otherwise the alert and the focus in the empty field.
    bool validateFields();
    // The fields into the current record (no sorting).
    void storeFields();
    // The current record into the fields, or the fields hidden when nobody is current.
    void showCurrentUser();
    void addUser();
    void removeUser();
    // A changed name in the name field goes into the current record; the list is sorted again.
    void commitUserName(CCollaborator* provider);
    // The import command: the confirmation, then importFromFile.
    void askImport();
    // The file dialog, then Preferences::importUsers into the working copy.
    void importFromFile();

    const List<UserAccess>& workingUsers() const { return users; }
    std::int32_t currentUser() const { return current; }

    UserTable* table = nullptr;
    IconButton* removeButton = nullptr;
    CTextPane* userNameLabel = nullptr;
    CDialogTextFix* userNameField = nullptr;
    CTextPane* passwordLabel = nullptr;
    CPasswordField* passwordField = nullptr;

private:
    friend class UserTable;
    void sortUsers();

    PrinterAuthServices m_services;
    List<UserAccess> users{true, 10};
    std::int32_t current = -2;
    bool busy = false;
};

// The user-list dialog's window: 400 x 280, font 3 at 14 points; the bold centred heading
// "EDIT_USERS" (10, 10); the table of names in a bordered scroll pane (10, 35, R - 20 x 120); the
// plus (10, 163) and minus (32, 163) picture buttons, 21 x 21; "IMPORT" (R - 90, 161); the labels
// "USERNAME" (10, 188) and "PASSWORD" (200, 188) over the name (10, 210) and password (200, 210)
// fields, 180 x 18; OK (R - 90, B - 35) and CANCEL (L + 10, B - 35).
class EditUserTemplate : public WindowTemplateInterface {
public:
    static constexpr std::int32_t kWidth = 400;
    static constexpr std::int32_t kHeight = 280;

    explicit EditUserTemplate(PrinterAuthServices services) : m_services(std::move(services)) {}

    void CreateContents(CPanorama& contentPane, CDirector& director) override;
    CWindow* CreateDocumentWindow(CDLOGExtraDir& director) override;

    EditUserDialog* dialog = nullptr;

private:
    PrinterAuthServices m_services;
};

// Opens the user-list dialog on the settings (programPrinterAuthServices) and runs it modally to
// its end. Main thread.
void showEditUserDialog(Preferences& settings);
// The same with the caller's services.
void showEditUserDialog(const PrinterAuthServices& services);

} // namespace pelrano
