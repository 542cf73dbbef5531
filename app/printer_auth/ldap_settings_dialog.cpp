#include "app/printer_auth/ldap_settings_dialog.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <QComboBox>

#include "core/text/app_language.h"
#include "core/text/string_list.h"
#include "core/threads/mev_thread.h"
#include "framework/controls/c_3d_button.h"
#include "framework/controls/c_popup_menu.h"
#include "framework/controls/c_popup_pane.h"
#include "framework/dialogs/alerts.h"
#include "framework/dialogs/c_dialog_director.h"
#include "framework/dialogs/c_dialog_text.h"
#include "framework/loop/c_chore.h"
#include "framework/views/c_panorama.h"
#include "framework/views/c_title_pane.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_bartender.h"
#include "settings/account_checker.h"
#include "settings/network_server.h"
#include "settings/preferences.h"
#include "settings/secret_text.h"

namespace pelrano {

// What a test login's worker hands back; guarded by its mutex. Outside the
// file's anonymous namespace: the dialog's answer chore holds one.
struct LDAPTestSlot {
    std::mutex mutex;
    bool done = false;
    int result = 0;
    UString reason;
    StringList lines{};
};

namespace {

constexpr std::int16_t kLDAPLabelSize = 13;
constexpr std::uint8_t kLDAPStoredKind = 27;
constexpr std::int16_t kLDAPWindowOptions = 2;
// Ticks (1/60 s) between looks at a running test login.
constexpr std::int32_t kLDAPAnswerPollTicks = 3;
constexpr char16_t kLdapsScheme[] = u"ldaps://";
constexpr char16_t kLdapScheme[] = u"ldap://";

UString wideText(const std::u16string& text)
{
    UString out;
    out.assignWide(text.c_str(), static_cast<std::int64_t>(text.size()));
    return out;
}

bool startsWithScheme(const std::u16string& text, const char16_t* scheme)
{
    const std::u16string prefix(scheme);
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// A port text: 1 to 65535 in decimal digits only.
bool parsePort(const std::u16string& text, std::uint16_t& port)
{
    if (text.empty() || text.size() > 5)
        return false;
    std::uint32_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + static_cast<std::uint32_t>(c - u'0');
    }
    if (value == 0 || value > 65535)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

CTextPane* makeLDAPLabel(CPanorama& content, std::int32_t left, std::int32_t top, std::int32_t width,
                         const char* key)
{
    auto* label =
        new CTextPane(&content, &content, width, 22, left, top, SizingMode::fixed, SizingMode::fixed);
    label->SetFontSize(kLDAPLabelSize);
    label->SetText(AppLanguage::lookup(key));
    return label;
}

// One test login on a worker thread, with copies of everything it reads.
class LDAPTestJob : public MevThread {
public:
    LDAPTestJob(std::shared_ptr<AccountChecker> checker, const UString& userName, const UString& password,
                const NetworkServer& server, std::shared_ptr<LDAPTestSlot> slot)
        : MevThread(&LDAPTestJob::work, "LDAP test login"), m_checker(std::move(checker)),
          m_userName(userName), m_password(password), m_server(server), m_slot(std::move(slot))
    {
    }
    ~LDAPTestJob() override { wipeText(m_password); }

private:
    static void work(MevThread& job)
    {
        auto& self = static_cast<LDAPTestJob&>(job);
        StringList lines;
        UString reason;
        int result = 0;
        if (self.m_checker)
            result = self.m_checker->checkLDAPLogin(self.m_userName, self.m_password, self.m_server, reason,
                                                    [&lines](const UString& line) { lines.append(line); });
        wipeText(self.m_password);
        const std::lock_guard<std::mutex> lock(self.m_slot->mutex);
        self.m_slot->result = result;
        self.m_slot->reason = reason;
        for (std::int32_t i = 0; i < lines.count(); ++i)
            self.m_slot->lines.append(*lines.get(i));
        self.m_slot->done = true;
    }

    std::shared_ptr<AccountChecker> m_checker;
    UString m_userName;
    UString m_password;
    NetworkServer m_server;
    std::shared_ptr<LDAPTestSlot> m_slot;
};

} // namespace

bool splitLDAPServerText(const UString& text, UString& address, std::uint16_t& port)
{
    std::u16string rest = text.text();
    std::u16string scheme;
    if (startsWithScheme(rest, kLdapsScheme)) {
        scheme = kLdapsScheme;
        rest.erase(0, scheme.size());
    } else if (startsWithScheme(rest, kLdapScheme)) {
        rest.erase(0, std::u16string(kLdapScheme).size());
    }
    std::u16string host = rest;
    port = 0;
    if (!rest.empty() && rest.front() == u'[') {
        const std::size_t close = rest.find(u']');
        if (close == std::u16string::npos)
            return false;
        host = rest.substr(1, close - 1);
        const std::u16string after = rest.substr(close + 1);
        if (!after.empty() && (after.front() != u':' || !parsePort(after.substr(1), port)))
            return false;
    } else if (const std::size_t colon = rest.find(u':');
               colon != std::u16string::npos && rest.find(u':', colon + 1) == std::u16string::npos) {
        // One colon: host and port. More than one: a bare IPv6 address without a port.
        host = rest.substr(0, colon);
        if (!parsePort(rest.substr(colon + 1), port))
            return false;
    }
    if (host.empty())
        return false;
    address = wideText(scheme + host);
    return true;
}

UString ldapServerText(const UString& address, std::uint16_t port)
{
    if (port == 0)
        return address;
    std::u16string text = address.text();
    std::u16string scheme;
    if (startsWithScheme(text, kLdapsScheme)) {
        scheme = text.substr(0, std::u16string(kLdapsScheme).size());
        text.erase(0, scheme.size());
    }
    if (text.find(u':') != std::u16string::npos && (text.empty() || text.front() != u'['))
        text = u"[" + text + u"]";
    UString out = wideText(scheme + text);
    out += ":";
    out.appendLong(port);
    return out;
}

// Looks at the running test login at each idle pass while one runs and shows its answer once it
// came. Owned by the dialog, which takes it out of the idle chores when it goes.
class LDAPSettingsDialog::TestAnswer : public CChore {
public:
    explicit TestAnswer(LDAPSettingsDialog& dialog) : m_dialog(dialog) {}
    ~TestAnswer() override { leaveIdle(); }

    void wait(std::shared_ptr<LDAPTestSlot> slot)
    {
        m_slot = std::move(slot);
        if (CApplication* application = CApplication::instance(); application != nullptr && !m_registered) {
            application->AddIdleChore(this);
            m_registered = true;
        }
    }
    bool waiting() const { return m_slot != nullptr; }
    void stop()
    {
        leaveIdle();
        m_slot.reset();
    }

    void RunChore(std::int32_t* sleep) override
    {
        if (!m_slot)
            return;
        int result = 0;
        UString reason;
        {
            const std::lock_guard<std::mutex> lock(m_slot->mutex);
            if (!m_slot->done) {
                *sleep = std::min(*sleep, kLDAPAnswerPollTicks);
                return;
            }
            result = m_slot->result;
            reason = m_slot->reason;
            if (Preferences* settings = m_dialog.m_services.settings)
                for (std::int32_t i = 0; i < m_slot->lines.count(); ++i)
                    settings->log(*m_slot->lines.get(i));
        }
        stop();
        m_dialog.showTestAnswer(result, reason);
    }

private:
    void leaveIdle()
    {
        if (m_registered)
            if (CApplication* application = CApplication::instance())
                application->RemoveIdleChore(this);
        m_registered = false;
    }

    LDAPSettingsDialog& m_dialog;
    std::shared_ptr<LDAPTestSlot> m_slot;
    bool m_registered = false;
};

LDAPSettingsDialog::LDAPSettingsDialog(const Rect* rect, CDirector* director, PrinterAuthServices services)
    : CDLOGExtra(rect, director, kLDAPWindowOptions, false), m_services(std::move(services)),
      m_answer(std::make_unique<TestAnswer>(*this))
{
}

LDAPSettingsDialog::~LDAPSettingsDialog() = default;

bool LDAPSettingsDialog::testRunning() const
{
    return m_answer->waiting();
}

void LDAPSettingsDialog::ExecuteCommand(std::int32_t command)
{
    switch (command) {
    case kOkCommand:
        if (!Validate())
            return;
        if (m_services.settings != nullptr) {
            storeSettings(m_services.settings->ldapServer);
            // save() logs why it failed.
            if (!m_services.settings->save())
                showAlert(AppLanguage::lookup("ERR_CANT_SAVE_TO_DISC"));
        }
        CDLOGExtra::ExecuteCommand(command);
        return;
    case kLDAPTestCommand:
        testLogin();
        return;
    default:
        CDLOGExtra::ExecuteCommand(command);
        return;
    }
}

bool LDAPSettingsDialog::Validate()
{
    UString address;
    std::uint16_t port = 0;
    const UString& server = hostNameField->GetTextUString();
    if (server.isEmpty() || !splitLDAPServerText(server, address, port)) {
        const TargetKeeper keeper(*this);
        showAlert(AppLanguage::lookup("INVALID_SERVER"));
        hostNameField->BecomeTarget(true);
        return false;
    }
    if (baseDNField->GetTextUString().isEmpty()) {
        const TargetKeeper keeper(*this);
        showAlert(AppLanguage::lookup("INVALID_BASE_DN"));
        baseDNField->BecomeTarget(true);
        return false;
    }
    return true;
}

void LDAPSettingsDialog::storeSettings(NetworkServer& record)
{
    const CPopupMenu* menu = userTypePopup->GetPopupMenu();
    const std::int32_t item = menu != nullptr ? menu->GetCurrentItem() : 0;
    UString format;
    if (item == 1 || item == 2) {
        format = item == 1 ? "uid" : "CN";
        format += "=<USER>,";
    }
    format += baseDNField->GetTextUString();
    UString address;
    std::uint16_t port = 0;
    if (!splitLDAPServerText(hostNameField->GetTextUString(), address, port))
        address = hostNameField->GetTextUString();
    record.setAddress(address);
    record.setPort(port);
    record.setRealm(format);
    record.setKind(kLDAPStoredKind);
}

void LDAPSettingsDialog::loadSettings()
{
    if (m_services.settings == nullptr)
        return;
    const NetworkServer& record = m_services.settings->ldapServer;
    std::u16string format = record.getRealm().text();
    for (std::size_t at = format.find(u"<USER>"); at != std::u16string::npos; at = format.find(u"<USER>", at))
        format.erase(at, 6);
    std::u16string attribute;
    std::u16string baseDN;
    const std::size_t comma = format.find(u',');
    if (format.find(u'@') == std::u16string::npos && comma != std::u16string::npos) {
        attribute = format.substr(0, comma);
        if (!attribute.empty() && attribute.back() == u'=')
            attribute.pop_back();
        baseDN = format.substr(comma + 1);
    }
    hostNameField->SetTextUString(ldapServerText(record.getAddress(), record.getPort()));
    baseDNField->SetTextUString(wideText(baseDN));
    if (attribute.empty())
        attribute = u" ";
    if (CPopupMenu* menu = userTypePopup->GetPopupMenu())
        for (std::int32_t item = 1; item <= menu->GetItemCount(); ++item) {
            std::string text;
            menu->GetItemText(item, text);
            if (text == utf8Of(wideText(attribute))) {
                menu->SelectItem(item, 0, false);
                break;
            }
        }
    userTypePopup->Refresh();
}

void LDAPSettingsDialog::testLogin()
{
    if (testRunning() || !Validate())
        return;
    UString userName;
    UString password;
    const TargetKeeper keeper(*this);
    if (askTestLogin(userName, password))
        runTestLogin(userName, password);
    wipeText(password);
}

void LDAPSettingsDialog::runTestLogin(const UString& userName, const UString& password)
{
    if (testRunning())
        return;
    NetworkServer server(0);
    storeSettings(server);
    server.setKind(0);
    auto slot = std::make_shared<LDAPTestSlot>();
    auto job = std::make_unique<LDAPTestJob>(m_services.checker, userName, password, server, slot);
    m_answer->wait(slot);
    EnableButton(kLDAPTestCommand, false);
    try {
        MevThread::start(std::move(job), nullptr, nullptr, nullptr);
    } catch (...) {
        m_answer->stop();
        EnableButton(kLDAPTestCommand, true);
        throw;
    }
}

void LDAPSettingsDialog::showTestAnswer(int result, const UString& reason)
{
    EnableButton(kLDAPTestCommand, true);
    const TargetKeeper keeper(*this);
    showTestLoginAnswer(result, reason);
}

CWindow* LDAPSettingsTemplate::CreateDocumentWindow(CDLOGExtraDir& director)
{
    const Rect place{0, 0, kWidth, kHeight};
    dialog = new LDAPSettingsDialog(&place, &director, m_services);
    CreateContents(prepareContent(*dialog), director);
    return dialog;
}

void LDAPSettingsTemplate::CreateContents(CPanorama& contentPane, CDirector&)
{
    Rect frame;
    contentPane.GetFrame(frame);
    const std::int32_t buttonTop = frame.bottom - 35;
    okButton = makeButton(contentPane, *dialog, frame.right - 90, buttonTop, kOkCommand, "OK");
    makeButton(contentPane, *dialog, frame.right - 180, buttonTop, kLDAPTestCommand, "TEST");
    cancelButton = makeButton(contentPane, *dialog, frame.left + 10, buttonTop, kCancelCommand, "CANCEL");

    titleField = makeStaticText(contentPane, 10, 10, frame.width() - 10, 20);
    titleField->SetAlignmentStyle(1);
    titleField->SetTextUString(AppLanguage::lookup("EDIT_LDAP_SETTINGS"));

    makeLDAPLabel(contentPane, 10, 30, 150, "HOST_NAME");
    dialog->hostNameField = new CDialogTextFix(&contentPane, &contentPane, 150, 18, 10, 52, SizingMode::fixed,
                                               SizingMode::fixed, false, false, true);
    // The label runs on over the gap to the base DN's label, 5 pixels short of it, so that the
    // longer translations show whole.
    makeLDAPLabel(contentPane, 10, 80, 90, "USER_TYPE");
    dialog->userTypePopup =
        new CBroadcastPop(kLDAPUserTypeMenu, &contentPane, &contentPane, 80, 22, 10, 102, true, false, false);
    // Reached by Tab like the fields; Space opens it, Up and Down step through its items.
    dialog->userTypePopup->SetCanBeTarget(true);
    makeLDAPLabel(contentPane, 105, 80, frame.width() - 115, "BASE_DN");
    dialog->baseDNField = new CDialogTextFix(&contentPane, &contentPane, frame.width() - 115, 18, 105, 102,
                                             SizingMode::fixed, SizingMode::fixed, false, false, true);

    if (CBartender* bartender = CBartender::instance()) {
        bartender->RemoveMenuItems(kLDAPUserTypeMenu, 0, 0);
        bartender->InsertItem(-1, "uid", kLDAPUserTypeMenu, 0);
        bartender->InsertItem(-1, "CN", kLDAPUserTypeMenu, 1);
        bartender->InsertItem(-1, " ", kLDAPUserTypeMenu, 2);
    }
    if (CPopupMenu* menu = dialog->userTypePopup->GetPopupMenu()) {
        menu->SetupMenu();
        menu->SyncCurrentItem();
    }
    dialog->loadSettings();
}

void showLDAPSettingsDialog(const PrinterAuthServices& services)
{
    LDAPSettingsTemplate windowTemplate(services);
    runAuthDialog(windowTemplate);
}

void showLDAPSettingsDialog(Preferences& settings)
{
    showLDAPSettingsDialog(programPrinterAuthServices(settings));
}

} // namespace pelrano
