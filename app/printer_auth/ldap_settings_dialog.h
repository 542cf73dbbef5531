#pragma once

#include <cstdint>
#include <memory>

#include "app/printer_auth/printer_auth_services.h"
#include "core/text/ustring.h"
#include "framework/dialogs/c_dialog.h"
#include "framework/dialogs/window_template.h"

namespace pelrano {

class C3DButton;
class CBroadcastPop;
class CDialogTextFix;
class CPanorama;
class NetworkServer;
class Preferences;

// The LDAP dialog's commands and its user-type menu.
inline constexpr std::int32_t kLDAPTestCommand = 5027;
inline constexpr std::int16_t kLDAPUserTypeMenu = 1003;

// The server field's text split into the record's address and port. The text is "host",
// "host:port", "[IPv6 address]:port" or a bare IPv6 address, each possibly behind "ldaps://"
// (which stays at the front of the address: the check then binds over TLS) or "ldap://"
// (dropped). Port 0 when the text names none. False for a port that is not a number from 1 to
// 65535 or an empty host.
bool splitLDAPServerText(const UString& text, UString& address, std::uint16_t& port);
// The record's address and port as the server field shows them (the inverse of the above).
UString ldapServerText(const UString& address, std::uint16_t port);

// The LDAP settings dialog: the directory's server, the user type ("uid", "CN" or none) and the
// base DN, stored into the settings' LDAP record (kind 27) and saved on OK (100); Test (5027)
// asks for a user name and password and binds with the fields as they stand, on a worker
// thread: Test takes no clicks until the answer comes, the dialog keeps answering meanwhile,
// and an answer that comes after the dialog closed is dropped. Cancel (101) stores nothing.
//
// Lifetime: made by LDAPSettingsTemplate for one showLDAPSettingsDialog run, deleted with its
// director; the pane pointers are the window's panes. Main thread.
class LDAPSettingsDialog : public CDLOGExtra {
public:
    LDAPSettingsDialog(const Rect* rect, CDirector* director, PrinterAuthServices services);
    ~LDAPSettingsDialog() override;

    void ExecuteCommand(std::int32_t command) override;
    // An empty server ("INVALID_SERVER", also for a bad port) or base DN ("INVALID_BASE_DN"):
    // the alert, the focus in that field, false.
    bool Validate() override;

    // Writes the fields into the record: address and port, the user-name format, kind 27.
    void storeSettings(NetworkServer& record);
    // Fills the fields from the settings' LDAP record.
    void loadSettings();
    // The Test command: validation, the user name and password prompt, runTestLogin.
    void testLogin();
    // Starts one test login with the fields as they stand; the answer is an alert.
    void runTestLogin(const UString& userName, const UString& password);
    // Whether a test login is waiting for its answer.
    bool testRunning() const;

    CDialogTextFix* hostNameField = nullptr;
    CDialogTextFix* baseDNField = nullptr;
    CBroadcastPop* userTypePopup = nullptr;

private:
    class TestAnswer;
    void showTestAnswer(int result, const UString& reason);

    PrinterAuthServices m_services;
    std::unique_ptr<TestAnswer> m_answer;
};

// The LDAP dialog's window: 400 x 180, font 3 at 14 points; OK (100) at R - 90, Test (5027) at
// R - 180 and Cancel (101) at L + 10, each B - 35 and 80 x 28; the centred title
// "EDIT_LDAP_SETTINGS" (10, 10); the labels "HOST_NAME" (10, 30), "USER_TYPE" (10, 80) and
// "BASE_DN" (105, 80); the server field (10, 52, 150 x 18), the user-type popup of menu 1003
// (10, 102, 80 x 22, refilled with "uid", "CN" and " ") and the base DN field (105, 102,
// R - 115 x 18). Then the fields are loaded from the settings.
class LDAPSettingsTemplate : public WindowTemplateInterface {
public:
    static constexpr std::int32_t kWidth = 400;
    static constexpr std::int32_t kHeight = 180;

    explicit LDAPSettingsTemplate(PrinterAuthServices services) : m_services(std::move(services)) {}

    void CreateContents(CPanorama& contentPane, CDirector& director) override;
    CWindow* CreateDocumentWindow(CDLOGExtraDir& director) override;

    C3DButton* okButton = nullptr;
    C3DButton* cancelButton = nullptr;
    CDialogTextFix* titleField = nullptr;
    LDAPSettingsDialog* dialog = nullptr;

private:
    PrinterAuthServices m_services;
};

// Opens the LDAP settings dialog on the settings (programPrinterAuthServices) and runs it modally
// to its end. Main thread.
void showLDAPSettingsDialog(Preferences& settings);
// The same with the caller's services.
void showLDAPSettingsDialog(const PrinterAuthServices& services);

} // namespace pelrano
