#include "app/prefs/preferences_dialog.h"

#include <unistd.h>

#include <array>
#include <memory>

#include "app/prefs/edited_settings.h"
#include "app/prefs/preferences_template.h"
#include "app/prefs/program_settings_effects.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "core/text/system_error_text.h"
#include "framework/dialogs/alerts.h"
#include "framework/dialogs/c_dialog.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_pane.h"
#include "framework/windows/keyboard_walk.h"
#include "framework/windows/shell_helpers.h"
#include "mail/accounts/email_account_reader.h"
#include "mail/accounts/email_account_sender.h"
#include "settings/admin/web_pages.h"
#include "settings/preferences.h"
#include "startup/data_folder.h"
#include "startup/log_file.h"

namespace pelrano {

namespace {

PreferencesDialog* g_openPreferences = nullptr;

} // namespace

PreferencesDialog::PreferencesDialog(PreferencesServices services)
    : m_services(std::move(services)), m_testLog(m_services.programLog)
{
    PreferencesTemplate windowTemplate(*this);
    BuildFromTemplate(windowTemplate);
    // The walk stops at the pages' fields too.
    if (auto* window = dynamic_cast<CDialog*>(GetWindow()))
        keyboard_walk::enable(
            *window, [this](int delta) { ExecuteCommand(steppedTab(delta)); },
            [window](CView& field) { return window->FocusField(field); });
}

PreferencesDialog::~PreferencesDialog()
{
    m_life.end();
    // A test still running ends with its manager.
    m_accountReader.reset();
    m_accountSender.reset();
    m_proxyAccessor.reset();
    if (m_services.resetCheckTimer)
        m_services.resetCheckTimer();
}

CPane* PreferencesDialog::pageOf(std::int32_t command) const
{
    const std::array<CPane*, 6> pages = {generalPage,       advancedPage, sharingPage,
                                         printRemotelyPage, imagesPage,   applicationsPage};
    if (command < kGeneralTab || command > kAppsTab)
        return nullptr;
    return pages[static_cast<std::size_t>(command - kGeneralTab)];
}

std::int32_t PreferencesDialog::visibleTab() const
{
    for (std::int32_t command : kTabRowOrder) {
        if (CPane* page = pageOf(command); page != nullptr && page->IsVisible())
            return command;
    }
    return 0;
}

std::int32_t PreferencesDialog::steppedTab(int delta) const
{
    const std::int32_t visible = visibleTab();
    std::size_t at = 0;
    while (at < kTabRowOrder.size() && kTabRowOrder[at] != visible)
        ++at;
    const auto count = static_cast<int>(kTabRowOrder.size());
    const int next = ((static_cast<int>(at % kTabRowOrder.size()) + delta) % count + count) % count;
    return kTabRowOrder[static_cast<std::size_t>(next)];
}

void PreferencesDialog::showTab(std::int32_t command)
{
    if (!Validate())
        return;
    for (std::int32_t tab : kTabRowOrder) {
        if (tab != command)
            pageOf(tab)->Hide();
    }
    pageOf(command)->Show();
}

bool PreferencesDialog::Validate()
{
    CWindow* window = GetWindow();
    if (window == nullptr || !window->IsVisible())
        return true;
    return validateFields() && validateSettings();
}

void PreferencesDialog::openLog(const std::string& path)
{
    if (::access(path.c_str(), R_OK) != 0) {
        if (m_services.alert)
            m_services.alert("Error displaying log file");
        return;
    }
    if (m_services.openFile)
        m_services.openFile(path);
}

void PreferencesDialog::ExecuteCommand(std::int32_t command)
{
    if (pageOf(command) != nullptr) {
        showTab(command);
        return;
    }
    if (executeControlCommand(command) || executeRelayCommand(command))
        return;
    switch (command) {
    case kOkCommand:
        // The dialog ends only once its settings are on disk.
        if (m_services.settings == nullptr || m_saved) {
            CDLOGExtraDir::ExecuteCommand(command);
            return;
        }
        if (Validate() && saveSettings())
            FinishDialog(command, false);
        return;
    case kShowLogCommand:
        openLog(m_services.logFilePath);
        return;
    case kShowServiceLogCommand: {
        const std::string folder =
            m_services.serviceDataFolder ? m_services.serviceDataFolder() : std::string();
        if (folder.empty() || ::access(folder.c_str(), F_OK) != 0) {
            if (m_services.alert)
                m_services.alert("Error getting log file path");
            return;
        }
        openLog(folder + (folder.back() == '/' ? "" : "/") + LogFile::kServiceLogName);
        return;
    }
    default:
        CDLOGExtraDir::ExecuteCommand(command);
        return;
    }
}

std::int32_t PreferencesDialog::run()
{
    loadControls();
    m_saved = false;
    const std::int32_t ending = ShowModal(kOkCommand);
    // saveSettings() tells the user when it fails; the dialog closes either way.
    if (ending == kOkCommand && m_services.settings != nullptr && !m_saved)
        static_cast<void>(saveSettings());
    return ending;
}

bool PreferencesDialog::saveSettings()
{
    Preferences& settings = *m_services.settings;
    const EditedSettings before(settings);
    const SavedSettingsChange change = storeControls();
    if (settings.save()) {
        m_saved = true;
        applySavedSettings(change, m_services.effects);
        return true;
    }
    before.restoreTo(settings);
    UString path;
    m_services.settings->getFilePath(path);
    const std::string file = utf8Of(path);
    UString text = AppLanguage::lookup("SETTINGS_NOT_SAVED");
    text.replaceAll("^0", UString(file.c_str()), false);
    // The failed write's own error, in the user's language.
    text.replaceAll("^1", systemErrorText(settings.lastSaveResult().error()), false);
    // The alert writes its one log line.
    if (m_services.alert)
        m_services.alert(utf8Of(text).c_str());
    else
        logCoreLine(text);
    return false;
}

void showPreferencesDialog(std::int32_t tabCommand, const PreferencesServices& services)
{
    if (g_openPreferences != nullptr) {
        if (CWindow* window = g_openPreferences->GetWindow())
            window->Select();
        return;
    }
    auto dialog = std::make_unique<PreferencesDialog>(services);
    g_openPreferences = dialog.get();
    struct Forget {
        ~Forget() { g_openPreferences = nullptr; }
    } forget;
    dialog->ExecuteCommand(tabCommand);
    dialog->run();
}

std::int32_t preferencesTabOf(std::int32_t command)
{
    switch (command) {
    case 1001:
        return kGeneralTab;
    case 5014:
        return kSharingTab;
    case 5013:
        return kPrintRemotelyTab;
    default:
        return 0;
    }
}

PreferencesServices programPreferencesServices(Preferences* settings)
{
    PreferencesServices services;
    services.settings = settings;
    services.logFilePath = programLog().path();
    services.serviceDataFolder = [] {
        std::string folder = serviceDataFolderPath();
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
        return folder;
    };
    services.openFile = [](const std::string& path) { return shellOpenFile(path); };
    services.alert = [](const char* text) {
        if (CApplication* application = CApplication::instance())
            application->ShowAlertText(text);
    };
    if (settings != nullptr)
        services.effects = programSettingsEffects(*settings);
    services.chooseFolder = [](std::string& folder) { return runFolderDialog(folder); };
    services.confirm = [](const UString& question) {
        return alertWithCheckBox(question.wideChars(), nullptr, nullptr, nullptr, {}, 0);
    };
    services.askShare = [](const UString& text) {
        const UString mail = AppLanguage::lookup("EMAIL");
        const UString help = AppLanguage::lookup("HELP");
        return showConfirm(text.wideChars(), mail.wideChars(), nullptr, help.wideChars());
    };
    services.openAddress = [](const std::string& address) { return shellOpen(address); };
    if (settings != nullptr)
        services.remotePrintingHelpPage =
            readWebPages(settings->settingsFolder()).onHost("/mobile/help.html#remotePrint");
    return services;
}

PreferencesDialog* openPreferencesDialog()
{
    return g_openPreferences;
}

} // namespace pelrano
