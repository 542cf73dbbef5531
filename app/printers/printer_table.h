#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/printer_auth/printer_auth_services.h"
#include "app/printers/row_tables.h"

#include "framework/tables/c_array_pane.h"
#include "framework/views/view_dump.h"

namespace pelrano {

class C3DButton;
class C3DCheckBox;
class CBroadcastPop;
class CPane;
class CTextPane;
class Printer;
class PrinterManager;
class PrinterSettings;

// The authorisation pane's commands.
inline constexpr std::int32_t kEditUsersCommand = 5022;
inline constexpr std::int32_t kRequiresAuthenticationCommand = 5023;
inline constexpr std::int32_t kAllowPasswordSaveCommand = 5024;
inline constexpr std::int32_t kHiddenPrinterCommand = 5025;
// The authorisation-type popup's menu.
inline constexpr std::int16_t kAuthTypeMenu = 1002;
// The state pictures: an eye (offered), a padlock (asks for a password), a prohibition sign
// (hidden).
inline constexpr std::uint16_t kOfferedPicture = 2043;
inline constexpr std::uint16_t kPasswordPicture = 2044;
inline constexpr std::uint16_t kHiddenPicture = 2045;

// The authorisation pane's controls, panes of the main window that the builder makes; the
// table shows, hides, fills and reads them.
struct PrinterAuthControls {
    CPane* panel = nullptr;
    CTextPane* printerName = nullptr;
    C3DCheckBox* hidden = nullptr;
    C3DCheckBox* requiresAuth = nullptr;
    CBroadcastPop* authType = nullptr;
    C3DButton* edit = nullptr;
    C3DCheckBox* allowPasswordSave = nullptr;
};

// The authorisation types the popup's items stand for (items 1 to 4): the custom user list,
// an account of this computer, an account of its workgroup or domain, an LDAP directory.
// The item of a stored type; any type but 2, 3 and 4 shows item 1.
std::int32_t authTypeItem(std::int16_t type);
// The type an item stores; 0 for item 1 and any item out of range.
std::int16_t authTypeOfItem(std::int32_t item);

// The main window's printer list: one row per printer of the printer manager, following the
// manager's list as printers are found after start-up (the chosen printer stays chosen), a state
// picture (22 wide: the eye, the padlock for a printer that asks for a
// password, the prohibition sign for a hidden one; its longer side drawn 18 and centred) and
// the printer's name, in rows 22 high. A selection covers one whole row.
//
// It also drives the authorisation pane below the queue: the selected printer's name, its
// Hidden (5025) and Ask-for-password (5023) boxes, the server-wide authorisation type (the
// popup), Edit or Test (5022: the user-list dialog, a login test against the system's
// accounts, the LDAP settings dialog) and the server-wide Allow-password-saving box (5024).
// Each command saves the settings file. The pane shows only while a printer is selected; a
// hidden printer shows its name and Hidden box only, and the popup, Edit and Allow show only
// while the printer asks for a password.
//
// The login test asks for a name and a password in a two-value dialog, then runs the system
// account check on a worker thread while the event loop keeps serving under the wait cursor;
// the password is wiped after the check and never logged. An alert says what the check
// answered.
//
// Lifetime: a pane of the main window; the controls are panes of the same window; the printer
// manager and the settings outlive it. Main thread.
class PrinterTable : public CArrayPane, public ViewDumpFacts {
public:
    static constexpr std::int32_t kIconColumnWidth = 22;
    static constexpr std::int32_t kIconSide = 18;
    static constexpr std::int32_t kRowHeight = 22;

    PrinterTable(CView* enclosure, CBureaucrat* nextHandler, std::int32_t width, std::int32_t height,
                 std::int32_t left, std::int32_t top, SizingMode hSizing, SizingMode vSizing);
    ~PrinterTable() override;

    void setAuthControls(const PrinterAuthControls& controls) { m_controls = controls; }
    const PrinterAuthControls& authControls() const { return m_controls; }
    // One row per printer of the manager, the pane set up over the settings of `services`,
    // and the first printer selected; from then on the rows follow the manager's list.
    void setPrinterManager(PrinterManager& manager, const PrinterAuthServices& services);
    // Forgets the manager (it is about to go): no rows, the pane hidden.
    void dropPrinterManager();
    // The rows anew from the manager's list, the printer chosen before still chosen (else the
    // first row), and the pane showing the chosen one.
    void followPrinterList();

    // The printer of the selected row, null without one.
    Printer* selectedPrinter() const;
    // Its settings record (made when missing); null without a selected printer.
    PrinterSettings* selectedPrinterSettings() const;
    // The picture a printer's row shows (kOfferedPicture, kPasswordPicture or kHiddenPicture).
    std::uint16_t pictureOf(const Printer& printer) const;

    void showSelectedPrinter();
    void updateAuthorisationControls();
    void updateEditButton();
    // The authorisation kinds' names (the chosen one stays chosen) and the Edit or Test title
    // anew in the current language.
    void retranslate();
    // The popup's choice becomes the stored type; the settings are saved.
    void authTypeChanged();
    // Command 5022 (the settings are saved afterwards whatever happened).
    void editOrTestUsers();
    void requiresAuthenticationChanged();
    void allowPasswordSaveChanged();
    void hiddenChanged();
    // The two-value prompt, the check off the loop and the alert with its answer.
    void testWindowsLogin(bool localComputer);

    void DependencyChanged(CCollaborator* provider, NotificationCode reason, void* info) override;
    void ExecuteCommand(std::int32_t command) override;
    void SelectCellRect(const Rect& cells, bool extend, bool redraw) override;
    // A cleared selection hides the pane, whose printer boxes would change nothing.
    void DeselectCellRect(const Rect& cells, bool redraw) override;
    void PaintCell(std::int32_t column, std::int32_t row, const Rect& rect) override;
    // Up and Down step the selected row.
    void HandleKeyDown(char16_t character, std::int32_t keyCode, const EventRecord* event) override;

    // The dump: the rows ("<picture> <name>", "; " between rows), no command, the row height
    // and the selected row.
    std::string DumpText() const override;
    std::int32_t DumpCommand() const override { return 0; }
    std::string DumpMarks() const override;

private:
    // One row per printer of the manager's list.
    void fillRows();
    void setupAuthorisationPane();
    // The popup's items: the authorisation kinds' names in the current language.
    void fillAuthTypes();
    void saveSettings();
    // The row's printer; null past the manager's list.
    Printer* printerAt(std::int32_t row) const;

    PrinterManager* m_manager = nullptr;
    PrinterAuthServices m_services;
    PrinterAuthControls m_controls;
    // Hears the manager's list of printers change.
    std::unique_ptr<ListChangeCall> m_follower;
    // The printer the pane showed last; only compared, never read (it may have gone).
    const Printer* m_chosen = nullptr;
    // A login test is running: a second one is not started meanwhile.
    bool m_testing = false;
};

} // namespace pelrano
