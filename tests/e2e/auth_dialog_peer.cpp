// The printer-authorisation dialogs on a real X display, for the end-to-end tests; what the user
// does to them comes from xdotool. One dialog per run (the first argument): "ldap" or "users",
// over the settings of the environment's XDG_CONFIG_HOME; the user list's import reads the file
// that PELRANO_IMPORT_FILE names (in place of the open-file dialog).
//
// It prints one line for each thing the test waits for:
//   window <X window id> <what>   a dialog came to the front: "main", "prompt" (the test login's
//                                 two values) or "alert <message, line ends as \n>"
//   fields <server>|<user type>|<base DN>   the LDAP dialog's fields once it is up
//   rows <name>,<name>...         the user list's rows, at first and whenever they change
//   target <what>                 the command target changed: host, type, basedn, table, plus,
//                                 minus, name, password or other
//   ended                         the dialog has closed (the settings are then as it left them)

#include <cstdio>
#include <cstdlib>
#include <string>
#include <typeinfo>

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <QWidget>

#include "app/printer_auth/edit_user_dialog.h"
#include "app/printer_auth/ldap_settings_dialog.h"
#include "app/printer_auth/printer_auth_services.h"
#include "app/printer_auth/user_table.h"
#include "core/text/app_language.h"
#include "core/threads/mev_thread.h"
#include "framework/controls/c_image_pane.h"
#include "framework/controls/c_popup_menu.h"
#include "framework/controls/c_popup_pane.h"
#include "framework/dialogs/c_dialog.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/dialogs/c_password_field.h"
#include "framework/dialogs/window_template.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_bureaucrat.h"
#include "framework/windows/c_desktop.h"
#include "framework/windows/window_canvas.h"
#include "framework/windows/window_object.h"
#include "settings/preferences.h"
#include "tests/e2e/peer_session.h"

namespace {

using namespace pelrano;

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string oneLine(std::string text)
{
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
        text.replace(at, 1, "\\n");
    return text;
}

CDialog* frontDialog()
{
    CDesktop* desktop = CDesktop::instance();
    return desktop != nullptr ? dynamic_cast<CDialog*>(desktop->GetFrontWindow()) : nullptr;
}

// Watches the front dialog and the command target and says what changed.
class Watcher {
public:
    Watcher()
    {
        m_timer.callOnTimeout([this] { look(); });
        m_timer.start(50);
    }

    void look()
    {
        CDialog* dialog = frontDialog();
        if (dialog != nullptr && dialog != m_front && dialog->IsVisible()) {
            m_front = dialog;
            std::string what = "main";
            if (dynamic_cast<Ask2Dialog*>(dialog) != nullptr) {
                what = "prompt";
            } else if (dynamic_cast<LDAPSettingsDialog*>(dialog) == nullptr &&
                       dynamic_cast<EditUserDialog*>(dialog) == nullptr) {
                CView* text = dialog->FindSubviewWith(
                    [](CView& view) { return dynamic_cast<CDialogTextFix*>(&view) != nullptr; });
                what = "alert " + oneLine(text != nullptr
                                              ? utf8Of(static_cast<CDialogTextFix*>(text)->GetTextUString())
                                              : "");
            }
            if (auto* ldap = dynamic_cast<LDAPSettingsDialog*>(dialog); ldap != nullptr && !m_saidFields) {
                std::string type;
                ldap->userTypePopup->GetPopupMenu()->GetCurrentText(type);
                say("fields " + utf8Of(ldap->hostNameField->GetTextUString()) + "|" + type + "|" +
                    utf8Of(ldap->baseDNField->GetTextUString()));
                m_saidFields = true;
            }
            say("window " + std::to_string(dialog->canvasWidget().window()->winId()) + " " + what);
        }
        if (auto* users = dynamic_cast<EditUserDialog*>(dialog)) {
            std::string rows;
            for (std::int32_t i = 0; i < users->workingUsers().count(); ++i)
                rows += (i > 0 ? "," : "") + utf8Of(users->workingUsers().get(i)->userName());
            if (rows != m_rows) {
                m_rows = rows;
                say("rows " + rows);
            }
        }
        const std::string target = targetName(dialog);
        if (target != m_target) {
            m_target = target;
            say("target " + target);
        }
    }

private:
    static std::string targetName(CDialog* dialog)
    {
        CBureaucrat* target = currentCommandTarget();
        if (auto* ldap = dynamic_cast<LDAPSettingsDialog*>(dialog)) {
            if (target == ldap->hostNameField)
                return "host";
            if (target == ldap->userTypePopup)
                return "type";
            if (target == ldap->baseDNField)
                return "basedn";
        }
        if (auto* users = dynamic_cast<EditUserDialog*>(dialog)) {
            if (target == users->table)
                return "table";
            if (target == users->removeButton)
                return "minus";
            if (auto* icon = dynamic_cast<IconButton*>(target);
                icon != nullptr && icon->GetCommand() == kAddUserCommand)
                return "plus";
            if (target == users->userNameField)
                return "name";
            if (target == users->passwordField)
                return "password";
        }
        return target != nullptr ? std::string("other ") + typeid(*target).name() : "none";
    }

    QTimer m_timer;
    CDialog* m_front = nullptr;
    bool m_saidFields = false;
    std::string m_rows = "-";
    std::string m_target;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication qt(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    e2e::PeerSession session;
    AppLanguage::shared().setLanguage("en-us");
    int status = 0;
    {
        Preferences settings;
        settings.load();
        PrinterAuthServices services = programPrinterAuthServices(settings);
        services.chooseImportFile = [](std::string& path) {
            const char* file = std::getenv("PELRANO_IMPORT_FILE");
            path = file != nullptr ? file : "";
            return file != nullptr;
        };
        Watcher watcher;
        if (mode == "ldap") {
            showLDAPSettingsDialog(services);
        } else if (mode == "users") {
            showEditUserDialog(services);
        } else {
            std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
            status = 2;
        }
        say("ended");
        endMevThreads();
    }
    return status;
}
