// The printer list and features requests: what the server offers, from the printer list and
// the settings.
#include "server/requests/print_queue_access.h"
#include "server/requests/request_manager.h"
#include "server/wire/hello_response.h"
#include "server/wire/printer_list_envelopes.h"
#include "settings/helper_app.h"
#include "settings/preferences.h"
#include "settings/printer_settings.h"

namespace pelrano {

std::unique_ptr<EnvelopeCore> RequestManager::handlePrinterList(EnvelopeCore&)
{
    Preferences& settings = m_services.settings;
    auto reply = std::make_unique<PrinterListResponse>();
    const bool savingForbidden = settings.testFlag(PreferencesFlag::savePassword) != 0;
    for (const UString& name : m_services.queue.printerNames()) {
        PrinterSettings* printerSettings = settings.findPrinterSettings(name);
        if (printerSettings == nullptr) {
            reply->addPrinter(name, 0);
            continue;
        }
        if (printerSettings->testFlag(PrinterSettings::kHidden))
            continue;
        printerSettings->setFlag(PrinterSettings::kClientsMaySavePassword, savingForbidden ? 0 : 1);
        reply->addPrinter(name, static_cast<std::int32_t>(printerSettings->flags()));
    }
    reply->setFormatAttributes(settings.getFormatAttributesList());
    reply->serverName = settings.getServerName();
    for (std::int32_t i = 0; i < settings.helperApps.count(); ++i)
        reply->getExtraTypes().push_back(settings.helperApps.get(i)->fileType());
    return reply;
}

std::unique_ptr<EnvelopeCore> RequestManager::handleFeatures(EnvelopeCore&)
{
    auto reply = std::make_unique<HelloResponse>("features");
    fillHelloResponse(*reply, m_helloSeq, true, m_services.settings);
    return reply;
}

} // namespace pelrano
