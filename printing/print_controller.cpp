/*
 * Carries a queued document's options into a print job and lets the job engine print the
 * controller as a framework document. setupPrintOptions has to run before runPrintJob: the first
 * loads printer name, copies, page range, duplex and tray into the named printer, the second adds
 * a fax or preview destination to that same printer object and starts the job. The page hooks at
 * the end forward to CDocument. A controller outlives its jobs, so its named printer is shared by
 * one document after another.
 */
#include "printing/print_controller.h"

#include <algorithm>
#include <memory>
#include <string>

#include "core/system/log_text.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "framework/loop/framework_hooks.h"
#include "framework/text/text_conversion.h"
#include "framework/windows/c_application.h"
#include "framework/windows/c_window.h"
#include "printing/images/placed_image_pane.h"
#include "printing/named_printer.h"
#include "printing/print_pane.h"
#include "printing/printer_list.h"
#include "printing/queue_document.h"
#include "settings/format_attributes.h"
#include "settings/preferences.h"

namespace pelrano {

namespace {

// The largest 16-bit number, the width in which BeginPrinting and PrintPage take pages; it stands
// for an open end.
constexpr std::int32_t kLastPageOfAll = 32767;

} // namespace

// One filled text is enough to make a real range. "5" and "" give 5 to 32767, "" and "3" give 1 to
// 3, and "7" and "3" give 7 to 7.
void pageRangeOf(const UString& fromText, const UString& toText, std::int32_t& first, std::int32_t& last)
{
    if (fromText.isEmpty() && toText.isEmpty()) {
        first = 0;
        last = 0;
        return;
    }
    first = fromText.toLong();
    last = toText.toLong();
    if (first < 1)
        first = 1;
    if (last <= 0)
        last = kLastPageOfAll;
    else if (last < first)
        last = first;
}

void marginsOf(const UString& text, double margins[4])
{
    std::fill(margins, margins + 4, 0.0);
    std::int64_t commas = 0;
    for (std::int64_t i = 0; i < text.length(); ++i)
        if (text.charAt(i) == u',')
            ++commas;
    // Three commas mean four fields. "10,5,10" has only two, so the zeros filled in above stay.
    if (commas != 3)
        return;
    for (int i = 0; i < 4; ++i) {
        UString field;
        text.getField(field, u',', i);
        // The step through float rounds the number: 12.7 ends up as about 12.6999998.
        margins[i] = static_cast<double>(static_cast<float>(field.toDouble()));
    }
}

PreviewCoreController::PreviewCoreController(Preferences& preferences, bool preparePrinting)
    : CDocument(preparePrinting), m_preferences(preferences)
{
    // The dispatcher owns its controllers: the application neither closes nor deletes them.
    if (CApplication* application = CApplication::instance())
        application->RemoveDirector(this);
    // namedPrinter casts to this type without a check, so the printer must stay a CNamedPrinter
    // for the controller's whole life.
    SetPrinter(std::make_unique<CNamedPrinter>(m_preferences, this));
}

PreviewCoreController::~PreviewCoreController() = default;

UString PreviewCoreController::printOption(const QueueDocument& document, const char* key)
{
    UString value;
    document.getFormatAttribute(value, AppLanguage::lookup(key, true).text8());
    return value;
}

CNamedPrinter& PreviewCoreController::namedPrinter() const
{
    return static_cast<CNamedPrinter&>(*GetPrinter());
}

bool PreviewCoreController::Close(bool quitting)
{
    return quitting;
}

// The defaults serve only an absent or empty option; a malformed one goes through marginsOf and
// gives zeros.
void PreviewCoreController::getMargins(double margins[4], QueueDocument& document)
{
    const UString text = printOption(document, "TEMPLATE_MARGINS");
    if (!text.isEmpty()) {
        marginsOf(text, margins);
        return;
    }
    std::copy(m_preferences.defaultMarginsMM, m_preferences.defaultMarginsMM + 4, margins);
}

void PreviewCoreController::setupPrintOptions(QueueDocument& document)
{
    const UString tray = printOption(document, "TEMPLATE_PRINTER_TRAY");
    const UString duplex = printOption(document, "PRINT_DUPLEX");
    std::int32_t first = 0;
    std::int32_t last = 0;
    pageRangeOf(printOption(document, "PAGE_RANGE_FROM"), printOption(document, "PAGE_RANGE_TO"), first,
                last);
    namedPrinter().setPrintOptions(document.getPrinterName(), document.getCopies(), first, last,
                                   duplexCode(duplex), document.releasedFromManual, tray,
                                   document.getUserName(), document.getFilename());
}

void PreviewCoreController::runPrintJob(QueueDocument& document)
{
    CNamedPrinter& printer = namedPrinter();
    const UString faxNumber = printOption(document, "TEMPLATE_FAX_NUMBER");
    if (!faxNumber.isEmpty()) {
        UString recipient = printOption(document, "TEMPLATE_FAX_RECIPIENT_NAME");
        // Quotes go before the empty test, so a name made only of quotes also becomes "Recipient".
        recipient.replaceAll("\"", "", false);
        if (recipient.isEmpty())
            recipient = UString("Recipient");
        logCoreLine("Sending fax to \"" + utf8Of(escapeForLog(faxNumber)) + "\" " +
                    utf8Of(escapeForLog(recipient)));
        printer.SetFaxDestination(faxNumber, recipient);
    }
    // Tested after the fax, so that the preview destination is set last and replaces the fax one.
    if (wantsPreview(document)) {
        printer.SetPreviewDestination();
        logCoreLine("Using preview");
    }
    printer.ShowPrintDialog();
}

// A printer name that the list does not know, or a missing list, leaves the decision to the
// settings flag alone.
bool PreviewCoreController::wantsPreview(const QueueDocument& document) const
{
    const Printer* entry =
        m_printers != nullptr ? m_printers->findPrinter(document.getPrinterName()) : nullptr;
    const bool previewSetting = m_preferences.testFlag(PreferencesFlag::printPreview) != 0;
    return !isServiceMode() &&
           (previewSetting || (entry != nullptr && entry->testFlag(PrinterFlag::preview)));
}

// Uses the same two tests as runPrintJob; a new destination there needs a matching test here.
bool PreviewCoreController::printsOnPrinter(const QueueDocument& document) const
{
    return printOption(document, "TEMPLATE_FAX_NUMBER").isEmpty() && !wantsPreview(document);
}

void PreviewCoreController::PreparePrinting(CPrinter&)
{
    CDocument::PreparePrinting();
}

void PreviewCoreController::BeginPrinting(std::int16_t first, std::int16_t last)
{
    std::int32_t from = first;
    std::int32_t to = last;
    BeginPrintRange(&from, &to);
}

// The qualified call matters: the plain name would find this override first and call itself
// without end.
void PreviewCoreController::PrintPage(std::int16_t page)
{
    CDocument::PrintPage(page);
}

void PreviewCoreController::AfterPrinting()
{
    CDocument::AfterPrinting();
}

PrintPane* PreviewCoreController::buildImageWindow(PlacedImagePane*& imagePane)
{
    Rect place{150, 150, 700, 500};
    SetWindow(new CWindow(&place, false, 0, false, this));
    auto* printPane = new PrintPane(GetWindow(), this);
    SetMainPane(printPane);
    // The image pane starts with no size; FitToEnclosureInterior then stretches it over the page
    // area.
    imagePane =
        new PlacedImagePane(printPane->pageArea(), this, 0, 0, 0, 0, SizingMode::fixed, SizingMode::fixed);
    imagePane->FitToEnclosureInterior(true, true);
    GetWindow()->MoveOffscreen();
    GetWindow()->Select();
    return printPane;
}

ViewWindow* PreviewCoreController::printWindow()
{
    return GetWindow();
}

UString PreviewCoreController::windowTitle()
{
    return ustringOfUtf8(GetName().c_str());
}

} // namespace pelrano
