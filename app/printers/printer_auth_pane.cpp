// The authorisation pane's side of the printer table: the controls in step with the selected
// printer, the commands of the pane, and the login test.
#include <chrono>
#include <future>
#include <utility>

#include "app/printer_auth/edit_user_dialog.h"
#include "app/printer_auth/ldap_settings_dialog.h"
#include "app/printer_auth/printer_auth_services.h"
#include "app/printers/printer_table.h"
#include "app/printers/row_tables.h"
#include "app/window_settings.h"
#include "core/text/app_language.h"
#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_3d_check_box.h"
#include "framework/controls/c_popup_menu.h"
#include "framework/controls/c_popup_pane.h"
#include "framework/dialogs/alerts.h"
#include "framework/dialogs/window_template.h"
#include "framework/views/c_title_pane.h"
#include "framework/windows/c_bartender.h"
#include "framework/windows/wait_cursor.h"
#include "printing/convert/cooperative_wait.h"
#include "printing/printer_manager.h"
#include "settings/account_checker.h"
#include "settings/preferences.h"
#include "settings/printer_settings.h"
#include "settings/secret_text.h"

namespace pelrano {

namespace {

// One popup entry: the language key of its label and the type number kept in the settings.
struct AuthTypeEntry {
    const char* key;
    std::int16_t type;
};

// The order here is the popup's order: item n is entry n - 1, so item 2 stores type 3 and item 4
// stores type 2. Moving an entry changes both the menu and the mapping, and the first entry
// doubles as the fallback for unlisted types.
constexpr AuthTypeEntry kAuthTypes[] = {
    {"CUSTOM_USER_LIST", 0}, {"WINDOWS_LOCAL_AUTH", 3}, {"WINDOWS_DOMAIN_AUTH", 4}, {"LDAP", 2}};
constexpr std::int32_t kAuthTypeCount = static_cast<std::int32_t>(std::size(kAuthTypes));

// Picks out the two types whose button tests a login instead of opening a dialog to edit.
bool isSystemAccountType(std::int16_t type)
{
    return type == 3 || type == 4;
}

} // namespace

// Type 4 sits at index 2 and gives item 3; type 1 matches no entry and gives item 1.
std::int32_t authTypeItem(std::int16_t type)
{
    for (std::int32_t item = 1; item <= kAuthTypeCount; ++item)
        if (kAuthTypes[item - 1].type == type)
            return item;
    return 1;
}

// Item 0, used by callers when there is no menu, gives 0 as well, the same number as the custom
// user list. A caller that must tell the two apart has to look at the item too.
std::int16_t authTypeOfItem(std::int32_t item)
{
    return item >= 1 && item <= kAuthTypeCount ? kAuthTypes[item - 1].type : 0;
}

void PrinterTable::setupAuthorisationPane()
{
    Rect frame;
    GetFrame(frame);
    SetColWidth(0, kIconColumnWidth);
    // The name column takes what the icon column leaves: a frame 200 wide is split into 22 and
    // 178.
    SetColWidth(1, frame.width() - kIconColumnWidth);
    if (CBroadcastPop* popup = m_controls.authType) {
        // The items have to exist before the menu is set up and one of them is selected.
        fillAuthTypes();
        if (CPopupMenu* menu = popup->GetPopupMenu()) {
            menu->SetupMenu();
            menu->SyncCurrentItem();
            // The stored type's item is shown; a type the popup does not offer is stored as
            // the custom user list's (saved), any other stays as it is.
            const std::int16_t stored =
                m_services.settings != nullptr ? m_services.settings->authorisationType : 0;
            menu->SelectItem(authTypeItem(stored), 0, false);
            // Stored 3 gives item 2 and then 3 again, so nothing is saved. Stored 1 gives item 1
            // and then 0, which differs, so authTypeChanged reads the item just selected and
            // stores 0.
            if (m_services.settings != nullptr && authTypeOfItem(authTypeItem(stored)) != stored)
                authTypeChanged();
        }
        popup->Refresh();
    }
    if (m_controls.printerName != nullptr)
        m_controls.printerName->SetText(UString());
    showSelectedPrinter();
}

void PrinterTable::fillAuthTypes()
{
    CBroadcastPop* popup = m_controls.authType;
    CBartender* bartender = CBartender::instance();
    if (popup == nullptr || bartender == nullptr)
        return;
    // The old items go first, so that a second call, as after a language change, replaces the
    // labels instead of adding to them.
    bartender->RemoveMenuItems(popup->GetMenuId(), 0, 0);
    // The items must end up in table order, since authTypeOfItem maps an item by its position
    // alone.
    for (std::int32_t i = 0; i < kAuthTypeCount; ++i)
        bartender->InsertItem(-1, utf8Of(AppLanguage::lookup(kAuthTypes[i].key)), popup->GetMenuId(), i);
}

void PrinterTable::retranslate()
{
    if (CBroadcastPop* popup = m_controls.authType) {
        CPopupMenu* menu = popup->GetPopupMenu();
        // Read before the refill, which removes the items. The number stays valid afterwards
        // because the order of the types does not depend on the language.
        const std::int32_t chosen = menu != nullptr ? menu->GetCurrentItem() : 0;
        fillAuthTypes();
        if (menu != nullptr) {
            menu->SetupMenu();
            menu->SyncCurrentItem();
            if (chosen > 0)
                menu->SelectItem(chosen, 0, false);
        }
        popup->Refresh();
    }
    updateEditButton();
    if (m_controls.printerName != nullptr && selectedPrinter() != nullptr)
        m_controls.printerName->SetText(shownPrinterName(*selectedPrinter()));
    Refresh();
}

// Copies the selected printer's settings into the controls and saves nothing, though fetching the
// record may create it.
void PrinterTable::showSelectedPrinter()
{
    const Printer* printer = selectedPrinter();
    // Remembered so that followPrinterList can find the same printer again after the list has
    // changed.
    m_chosen = printer;
    const PrinterSettings* record = selectedPrinterSettings();
    showViewIf(m_controls.panel, record != nullptr);
    if (record != nullptr && m_controls.hidden != nullptr)
        m_controls.hidden->SetChecked(record->testFlag(PrinterSettings::kHidden) != 0);
    if (m_controls.printerName != nullptr)
        m_controls.printerName->SetText(printer != nullptr ? shownPrinterName(*printer) : UString());
    // The flag has the opposite sense of the box: it is set when saving is not allowed, so 0 ticks
    // the box.
    if (m_controls.allowPasswordSave != nullptr && m_services.settings != nullptr)
        m_controls.allowPasswordSave->SetChecked(
            m_services.settings->testFlag(PreferencesFlag::savePassword) == 0);
    updateAuthorisationControls();
    updateEditButton();
}

void PrinterTable::updateAuthorisationControls()
{
    const PrinterSettings* record = selectedPrinterSettings();
    if (record == nullptr)
        return;
    const bool hidden = record->testFlag(PrinterSettings::kHidden) != 0;
    // Hidden wins over the password flag: with both set, asks is false and the popup, the button
    // and the save box disappear. The stored password flag is not touched, so the controls can
    // return once the printer is no longer hidden.
    const bool asks = !hidden && record->testFlag(PrinterSettings::kNeedsAuthentication) != 0;
    showViewIf(m_controls.requiresAuth, !hidden);
    if (m_controls.requiresAuth != nullptr)
        m_controls.requiresAuth->SetChecked(asks);
    showViewIf(m_controls.authType, asks);
    showViewIf(m_controls.edit, asks);
    showViewIf(m_controls.allowPasswordSave, asks);
}

// The title follows the stored type, not the popup, so the type has to be assigned before this is
// called. Types 3 and 4 give "TEST"; the others, and missing settings, give "EDIT".
void PrinterTable::updateEditButton()
{
    if (m_controls.edit == nullptr)
        return;
    const std::int16_t type = m_services.settings != nullptr ? m_services.settings->authorisationType : 0;
    m_controls.edit->SetTitle(AppLanguage::lookup(isSystemAccountType(type) ? "TEST" : "EDIT"));
}

// When saving fails the change stays in memory and the user gets an alert; nothing is rolled back.
void PrinterTable::saveSettings()
{
    // save() logs why it failed.
    if (m_services.settings != nullptr && !m_services.settings->save())
        showAlert(AppLanguage::lookup("ERR_CANT_SAVE_TO_DISC"));
}

void PrinterTable::authTypeChanged()
{
    if (m_services.settings == nullptr || m_controls.authType == nullptr)
        return;
    const CPopupMenu* menu = m_controls.authType->GetPopupMenu();
    const std::int32_t item = menu != nullptr ? menu->GetCurrentItem() : 0;
    // The LDAP dialog marks the record again when it stores its settings; the check reads an
    // unmarked record alike.
    m_services.settings->ldapServer.setKind(0);
    // Assigned before the next call because updateEditButton reads the type back from the
    // settings.
    m_services.settings->authorisationType = authTypeOfItem(item);
    updateEditButton();
    saveSettings();
}

void PrinterTable::editOrTestUsers()
{
    // testWindowsLogin serves the loop while it waits, so this command may arrive again before the
    // first one has returned. Leaving here also skips the save at the end.
    if (m_testing)
        return;
    const CPopupMenu* menu = m_controls.authType != nullptr ? m_controls.authType->GetPopupMenu() : nullptr;
    const std::int32_t item = menu != nullptr ? menu->GetCurrentItem() : 0;
    if (m_services.settings != nullptr) {
        switch (authTypeOfItem(item)) {
        case 0:
            // Type 0 also comes back for an item out of range, so the user list opens for item 1
            // alone and not when the menu is missing.
            if (item == 1)
                showEditUserDialog(m_services);
            break;
        case 3:
            testWindowsLogin(true);
            break;
        case 4:
            testWindowsLogin(false);
            break;
        case 2:
            showLDAPSettingsDialog(m_services);
            break;
        default:
            break;
        }
    }
    saveSettings();
}

void PrinterTable::requiresAuthenticationChanged()
{
    PrinterSettings* record = selectedPrinterSettings();
    if (record == nullptr || m_controls.requiresAuth == nullptr)
        return;
    record->setFlag(PrinterSettings::kNeedsAuthentication, m_controls.requiresAuth->IsChecked() ? 1 : 0);
    // The server-wide choice is copied into this printer's record with its sense turned round:
    // preference flag 0 becomes 1 here. The settings pointer needs no test of its own, since
    // selectedPrinterSettings returns null without settings.
    record->setFlag(PrinterSettings::kClientsMaySavePassword,
                    m_services.settings->testFlag(PreferencesFlag::savePassword) == 0 ? 1 : 0);
    updateAuthorisationControls();
    saveSettings();
    // The row's picture depends on this flag, so the table is drawn again.
    Refresh();
}

void PrinterTable::allowPasswordSaveChanged()
{
    if (m_services.settings == nullptr || m_controls.allowPasswordSave == nullptr)
        return;
    // A ticked box stores 0 and an empty one 1, the inverse that showSelectedPrinter turns back.
    m_services.settings->setFlag(PreferencesFlag::savePassword,
                                 m_controls.allowPasswordSave->IsChecked() ? 0 : 1);
    saveSettings();
}

void PrinterTable::hiddenChanged()
{
    PrinterSettings* record = selectedPrinterSettings();
    if (record == nullptr || m_controls.hidden == nullptr)
        return;
    record->setFlag(PrinterSettings::kHidden, m_controls.hidden->IsChecked() ? 1 : 0);
    // Ticking Hidden takes the other controls away; clearing it brings them back according to the
    // stored password flag.
    updateAuthorisationControls();
    saveSettings();
    Refresh();
}

void PrinterTable::testWindowsLogin(bool localComputer)
{
    UString userName;
    UString password;
    // A cancelled prompt may still have filled in the password, so it is wiped on this path too.
    if (!askTestLogin(userName, password)) {
        wipeText(password);
        return;
    }
    std::pair<int, UString> answer{0, UString()};
    {
        // The check may take seconds (PAM waits after a refusal): it runs on a worker while the
        // loop keeps serving the server's connections.
        const WaitCursor cursor;
        m_testing = true;
        // The worker's lambda holds its own shared pointer, so the checker lives until the check
        // ends even if m_services is replaced while the loop is served.
        std::shared_ptr<AccountChecker> checker = m_services.checker;
        // The async policy is required: a deferred task would never become ready, and the loop
        // below would not end. The lambda is mutable so that it can wipe its captured password.
        std::future<std::pair<int, UString>> running =
            std::async(std::launch::async, [checker, userName, password, localComputer]() mutable {
                UString reason;
                int result = 0;
                // Without a checker the result stays 0 and the alert shows the invalid-login text.
                if (checker)
                    result = checker->checkWindowsLogon(userName, password, localComputer ? 1 : 0, reason);
                wipeText(password);
                return std::pair<int, UString>{result, reason};
            });
        wipeText(password);
        SystemWait wait;
        // Waits in slices of 5 milliseconds and serves the loop between them; calling get()
        // directly would block this thread for the whole check.
        while (running.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            wait.serve();
        // Cleared before get(), which rethrows an exception from the check; otherwise such a
        // failure would keep later tests from starting.
        m_testing = false;
        answer = running.get();
    }
    // Stands outside the block so that the wait cursor object is gone before the alert opens.
    showTestLoginAnswer(answer.first, answer.second);
}

} // namespace pelrano
