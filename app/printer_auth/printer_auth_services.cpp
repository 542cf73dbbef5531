/*
 * Carries the steps around the printer-authorisation dialogs: running a template modally, bundling
 * the services the dialogs use, prompting for a test login and showing its answer. The prompt and
 * the answer are separate functions because the caller runs the check between them. The free
 * functions share no state; TargetKeeper alone holds some, taken in its constructor and used in
 * its destructor.
 */
#include "app/printer_auth/printer_auth_services.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "core/text/app_language.h"
#include "framework/dialogs/alerts.h"
#include "framework/dialogs/c_dialog_director.h"
#include "framework/dialogs/window_template.h"
#include "framework/windows/c_bureaucrat.h"
#include "framework/windows/c_window.h"
#include "framework/windows/shell_helpers.h"
#include "settings/account_checker.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

// The file type ".csv", first character in the high byte.
constexpr std::uint32_t kCsvFileType = 0x2E637376;

} // namespace

TargetKeeper::TargetKeeper(CWindow& window) : m_window(window), m_target(currentCommandTarget())
{
}

TargetKeeper::~TargetKeeper()
{
    // Both tests are needed: a target already inside the window is left alone, and a remembered
    // target that was outside it, or null, is not pulled in.
    if (!inWindow(currentCommandTarget()) && inWindow(m_target))
        m_target->BecomeTarget(true);
}

bool TargetKeeper::inWindow(CBureaucrat* target) const
{
    // Climbs the handler chain from the target. The window itself counts as inside, and a null
    // target gives false without a step.
    for (CBureaucrat* at = target; at != nullptr; at = at->GetNextHandler())
        if (at == static_cast<CBureaucrat*>(&m_window))
            return true;
    return false;
}

void runAuthDialog(TemplateInterface& windowTemplate)
{
    const std::unique_ptr<CDLOGExtraDir> director = std::make_unique<CDLOGExtraDir>(windowTemplate);
    director->SetTopLevelWindow();
    director->ShowModal(kOkCommand);
}

PrinterAuthServices programPrinterAuthServices(Preferences& settings)
{
    PrinterAuthServices services;
    services.settings = &settings;
    services.checker = settings.sharedAccountChecker();
    services.chooseImportFile = [](std::string& path) {
        std::uint32_t type = 0;
        return runFileDialog(&path, &type, false, std::vector<std::uint32_t>{kCsvFileType}, "", "");
    };
    return services;
}

bool askTestLogin(UString& userName, UString& password)
{
    UString prompt = AppLanguage::lookup("TEST_AUTH");
    prompt += "\r\n";
    prompt += AppLanguage::lookup("USERNAME");
    Ask2Template windowTemplate(kAskSecondHidden);
    return askTwoValues(windowTemplate, prompt, userName, AppLanguage::lookup("PASSWORD"), password, nullptr,
                        nullptr);
}

void showTestLoginAnswer(int result, const UString& reason)
{
    if (result != 0) {
        showAlert(AppLanguage::lookup("LOGIN_SUCCESSFUL"));
        return;
    }
    UString message = AppLanguage::lookup("READER_INVALID_USER_OR_PASSWORD_ERR");
    // A reason equal to the general text would show the same sentence twice, and an empty one
    // would leave a bare line break.
    if (!reason.equals(message) && !reason.isEmpty()) {
        message += "\r\n";
        message += reason;
    }
    showAlert(message);
}

} // namespace pelrano
