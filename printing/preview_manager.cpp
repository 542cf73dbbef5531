#include "printing/preview_manager.h"

#include "core/system/log_text.h"
#include "core/system/system_utils.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "framework/loop/framework_hooks.h"
#include "framework/windows/c_application.h"
#include "printing/contacts/preview_contact_card.h"
#include "printing/contacts/preview_contact_list.h"
#include "printing/html/preview_html.h"
#include "printing/named_printer.h"
#include "printing/preview_doc_image.h"
#include "printing/preview_generic_doc.h"
#include "printing/preview_image.h"
#include "printing/print_controller.h"
#include "printing/printer_manager.h"
#include "printing/queue_document.h"
#include "printing/templates/preview_template_contact_list.h"
#include "printing/templates/template_manager.h"
#include "printing/text/preview_text.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

// Whether the settings name an application for the file type (compared without case).
bool registered(const Preferences& preferences, const UString& fileType)
{
    if (fileType.isEmpty())
        return false;
    UString path;
    int isDefault = 0;
    return preferences.findHelperApp(path, isDefault, fileType) != 0;
}

bool endsWithAny(const UString& name, std::initializer_list<const char*> endings)
{
    for (const char* ending : endings)
        if (name.endsWithIgnoreCase(ending))
            return true;
    return false;
}

// "<file name> <format>", the document's name in the dispatcher's log lines.
UString documentTitle(const QueueDocument& document)
{
    UString title(document.getFilename());
    title += " ";
    title += document.getFormat();
    return title;
}

void logVerboseLine(const char* prefix, const UString& title)
{
    // The title is the app's file name and format.
    UString line(prefix);
    line += escapeForLog(title);
    logCoreVerbose(line);
}

} // namespace

PreviewManager::PreviewManager(Preferences& preferences)
    : m_preferences(preferences), m_controllerSettings(&preferences)
{
    // Most controllers build their printing window at once, and measuring its text loads the
    // font list, which would delay the service's first answer: there the first document of a
    // kind makes its controller.
    if (isServiceMode())
        return;
    for (std::size_t kind = 0; kind < kindCount; ++kind)
        controller(static_cast<Kind>(kind));
}

PreviewManager::PreviewManager(const Preferences& preferences, Controllers controllers)
    : m_preferences(preferences), m_controllers(std::move(controllers))
{
}

PreviewManager::~PreviewManager()
{
    // In the order of their kinds, the order the desktop makes them in.
    for (auto& controller : m_controllers)
        controller.reset();
}

std::unique_ptr<PreviewCoreController> PreviewManager::make(Kind kind) const
{
    Preferences& preferences = *m_controllerSettings;
    switch (kind) {
    case html:
        return std::make_unique<PreviewHTML>(preferences);
    case image:
        return std::make_unique<PreviewImage>(preferences);
    case docImage:
        return std::make_unique<PreviewDocImage>(preferences);
    case contactCard:
        return std::make_unique<PreviewContactCard>(preferences);
    case contactList:
        return std::make_unique<PreviewContactList>(preferences);
    case text:
        return std::make_unique<PreviewText>(preferences);
    case genericDoc:
        return std::make_unique<PreviewGenericDoc>(preferences);
    case templateContactList: {
        auto controller = std::make_unique<PreviewTemplateContactList>(preferences);
        controller->setTemplateManager(m_templates);
        return controller;
    }
    case kindCount:
        break;
    }
    return nullptr;
}

PreviewCoreController* PreviewManager::controller(Kind kind) const
{
    if (kind >= kindCount)
        return nullptr;
    std::unique_ptr<PreviewCoreController>& slot = m_controllers[kind];
    if (!slot && m_controllerSettings != nullptr)
        slot = make(kind);
    return slot.get();
}

void PreviewManager::setTemplateManager(TemplateManager* templates)
{
    m_templates = templates;
    if (auto* controller =
            dynamic_cast<PreviewTemplateContactList*>(m_controllers[templateContactList].get()))
        controller->setTemplateManager(templates);
}

PreviewManager::Kind PreviewManager::kindFor(const PrintRequest& request) const
{
    const UString& format = request.getFormat();
    const UString& name = request.getFilename();
    UString extension;
    name.getExtension(extension);
    const bool associated = registered(m_preferences, extension);

    if ((format == "TEXT" || (format == "DOC" && name.endsWithIgnoreCase(".txt"))) && !associated)
        return text;
    if (format == "URL")
        return html;
    if (format == "DOC" && endsWithAny(name, {".url", ".mime", ".eml", ".htm", ".html"}) && !associated)
        return html;
    if (format == "HTMLDOC" || format == "HTML")
        return html;
    if (format == "CONT") {
        if (m_templates != nullptr && m_templates->namedTemplate(request) != nullptr)
            return templateContactList;
        UString layout;
        request.getFormatAttribute(layout, AppLanguage::lookup("TEMPLATE_CONTACT_LAYOUT", true).text8());
        return layout == AppLanguage::lookup("TEMPLATE_CONTACT_CARD", true) ? contactCard : contactList;
    }
    if (format == "JPEG")
        return image;
    if (format == "DOC" && hasImageExtension(name) && !associated)
        return image;
    if (format == "WIMG")
        return registered(m_preferences, UString("wimg")) ? genericDoc : docImage;
    if (format == "DOC" || format == "PDF")
        return genericDoc;
    if (format == "TEXT" && associated)
        return genericDoc;
    return kindCount;
}

PreviewCoreController* PreviewManager::controllerFor(const PrintRequest& request) const
{
    const Kind kind = kindFor(request);
    if (isServiceMode()) {
        // The generic controller prints PDF and office documents itself, without a desktop; an
        // application associated with the type is the desktop's to run.
        UString extension;
        request.getFilename().getExtension(extension);
        const bool associated = registered(m_preferences, extension) ||
                                (request.getFormat() == "WIMG" && registered(m_preferences, UString("wimg")));
        // Received pages render in the service as on the desktop; a web address is fetched and
        // shown as the desktop's browser would, for the desktop's user only.
        const bool webAddress = kind == html && request.getFormat() == "URL";
        if (webAddress || (kind == genericDoc && associated))
            throwAppException(AppException(kErrServiceMode, AppLanguage::lookup("SERVICE_EXTERNAL_APP")));
        if (kind == genericDoc && m_preferences.testFlag(PreferencesFlag::printExtManual) != 0)
            throwAppException(AppException(kErrServiceMode, "Manual not available"));
    }
    return controller(kind);
}

bool PreviewManager::printDocument(QueueDocument& document)
{
    // A controller may finish the document inside print, which deletes it: its title is
    // taken now.
    const UString title = documentTitle(document);
    logVerboseLine("Printing document ", title);
    PreviewCoreController* controller = controllerFor(document);
    if (controller == nullptr)
        throwAppException(AppException(kErrUnknownTag, "Unknown print document format"));
    if (m_preferences.testFlag(PreferencesFlag::printManually) != 0 && document.releasedFromManual == 0) {
        logCoreLine("Manual print preference set");
        printerManager->step().holdForManualPrint(&document);
    } else {
        // The controller, its printer, the document and the printer manager belong to the main
        // document, which a quit deletes: a quit asked while a dialog or question of the print
        // waits ends that wait and closes the windows once the print has returned.
        const QuitDeferral deferral;
        // The controller reads the list only during the print: it is taken back afterwards, so
        // that no controller keeps it past the manager.
        struct ListLent {
            PreviewCoreController& controller;
            ~ListLent()
            {
                controller.setPrinterList(nullptr);
                controller.namedPrinter().setQueueStep(nullptr);
            }
        } lent{*controller};
        controller->setPrinterList(&printerManager->printerList());
        controller->namedPrinter().setQueueStep(&printerManager->step());
        controller->setupPrintOptions(document);
        controller->print(*printerManager, document);
    }
    logVerboseLine("Finished document ", title);
    return true;
}

} // namespace pelrano
