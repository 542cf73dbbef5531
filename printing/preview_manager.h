#pragma once

#include <array>
#include <cstddef>
#include <memory>

namespace pelrano {

class Preferences;
class PreviewCoreController;
class PrinterManager;
class PrintRequest;
class QueueDocument;
class TemplateManager;

// The print dispatcher: the one way a queued document reaches the printing code. It picks the
// controller for the document's kind, holds the document for manual printing when the settings
// ask for it, or has the controller apply the document's options and print it. It keeps no
// state for a document.
//
// Used on the main thread only.
class PreviewManager {
public:
    // The controllers by kind, in the order they are made and deleted.
    enum Kind : std::size_t {
        html,
        image,
        docImage,
        contactCard,
        contactList,
        text,
        genericDoc,
        templateContactList,
        kindCount
    };
    using Controllers = std::array<std::unique_ptr<PreviewCoreController>, kindCount>;

    // Makes the program's controllers, handing them `preferences`: on the desktop all of them
    // now, in service mode each when it is first asked for (controllerFor, controller), so
    // that the service builds no window and loads no font before it serves. A kind whose
    // controller the program does not have stays empty: its documents are refused like an
    // unknown format. The settings (associated applications, the printManually flag) must
    // outlive the dispatcher.
    explicit PreviewManager(Preferences& preferences);
    // Takes the given controllers (tests hand recording ones) and reads `preferences` as above.
    PreviewManager(const Preferences& preferences, Controllers controllers);
    ~PreviewManager();
    PreviewManager(const PreviewManager&) = delete;
    PreviewManager& operator=(const PreviewManager&) = delete;

    // The controller that prints the request (made now when it is the kind's first use), or null.
    // Formats are compared exactly; file-name endings ignore case; a file type with an associated
    // application in the settings takes "DOC" and "TEXT" documents to the generic-document
    // controller. A contact document whose "Contact layout" names a loaded template goes to the
    // template contact lists (the template is not reloaded here: the controller does that, and
    // fails the document when the template is gone). In service mode what needs an interactive
    // desktop raises kErrServiceMode: web addresses, and generic documents whose type has an
    // associated application (the translated "SERVICE_EXTERNAL_APP") or that the settings send to
    // manual printing ("Manual not available"). PDF and office documents without an associated
    // application print in the service as on the desktop, and a format no controller takes is null
    // there too.
    PreviewCoreController* controllerFor(const PrintRequest& request) const;
    // The kind controllerFor picks, without the service limit; kindCount for none.
    Kind kindFor(const PrintRequest& request) const;
    // Logs "Printing document <name> <format>" (verbose), raises kErrUnknownTag "Unknown print
    // document format" without a controller, holds the document for manual printing when the
    // settings say so and it was not released from the manual queue ("Manual print preference
    // set"), else calls the controller's setupPrintOptions and print; then logs "Finished
    // document ..." (verbose) and returns true. Failures pass through unchanged.
    bool printDocument(QueueDocument& document);

    // Set by start-up once the printer manager has loaded the printers and the queue.
    PrinterManager* printerManager = nullptr;
    // The contact templates, set by start-up once they are loaded (handed on to the template
    // controller); none: no contact document goes to a template.
    void setTemplateManager(TemplateManager* templates);

    // The kind's controller, made now when the dispatcher makes its controllers on first use
    // and this is the first; null for a kind without one. A controller lives as long as the
    // dispatcher. Failures of a controller's making pass through, and the next use tries again.
    PreviewCoreController* controller(Kind kind) const;

private:
    std::unique_ptr<PreviewCoreController> make(Kind kind) const;

    const Preferences& m_preferences;
    // The settings the program's controllers are made with; null when the controllers were
    // handed in, so that an empty kind stays empty.
    Preferences* m_controllerSettings = nullptr;
    // In service mode filled on first use, by the const lookups too.
    mutable Controllers m_controllers;
    TemplateManager* m_templates = nullptr;
};

} // namespace pelrano
