// The program's composition root: start-up's main function with the main document and the
// settings of the layers above it.

#include <cstdlib>
#include <memory>
#include <string>

#include "app/server_doc.h"
#include "app/startup_preferences.h"
#include "core/text/app_language.h"
#include "mail/oauth/mail_oauth.h"
#include "mail/page/mail_html_page.h"
#include "net/sockets/dnssd_binding.h"
#include "printing/html/preview_html.h"
#include "settings/accounts/account_helper.h"
#include "settings/accounts/pam_check.h"
#include "settings/pam_service.h"
#include "settings/preferences.h"
#include "startup/program_main.h"
#include "startup/service_control.h"
#include "startup/startup_values.h"

int main(int argc, char** argv)
{
    // The DNS-SD library to load in place of Avahi's (tests run the program where no daemon
    // answers by naming a library that is not there).
    if (const char* dnssd = std::getenv("PELRANO_DNSSD_LIBRARY"); dnssd != nullptr && *dnssd != '\0')
        pelrano::setDnssdLibraryName(dnssd);
    // Installing the service also installs the PAM service file that its account checks use, and
    // sets up the account helper that runs them.
    pelrano::serviceControl().setAccountHelper(pelrano::kAccountHelperName);
    pelrano::serviceControl().setPamInstaller([](std::string& detail) {
        if (!pelrano::installPamService()) {
            detail = std::string(pelrano::kPamServiceFolder) + "/" + pelrano::kPamServiceName;
            return pelrano::SystemResult::lastError();
        }
        if (!pelrano::installAccountHelperFiles(pelrano::kAccountPaceFolder, pelrano::kServicePasswordGroup,
                                                pelrano::kAccountCheckersFile, detail))
            return pelrano::SystemResult::lastError();
        return pelrano::SystemResult::success();
    });
    if (argc == 2) {
        const int status = pelrano::runInformationOption(argv[1]);
        if (status >= 0)
            return status;
        pelrano::readProgramNames(pelrano::startupValues());
        const int serviceStatus = pelrano::runServiceCommand(argv[1], pelrano::startupValues().programPath);
        if (serviceStatus >= 0)
            return serviceStatus;
    }
    // The translation tables follow the settings' language from the first lookup on.
    pelrano::AppLanguage::setSetupHook(pelrano::initTranslations);
    // Mail files print as the page the mail layer makes of them.
    pelrano::setMailPageMaker(pelrano::makeMailPrintPage);
    pelrano::StartupPreferences settings;
    return pelrano::winMain(
        argc, argv,
        [] {
            auto document = std::make_unique<pelrano::ServerDoc>();
            // The mail accounts' OAuth sign-ins, which the mail layer serves.
            document->addLayerService([](pelrano::Preferences& preferences, pelrano::EventLoop& loop,
                                         pelrano::Logger& log, bool serviceMode) {
                return std::shared_ptr<void>(
                    std::make_shared<pelrano::MailOAuth>(preferences, loop, &log, serviceMode));
            });
            return document;
        },
        &settings);
}
