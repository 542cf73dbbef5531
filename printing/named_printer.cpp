/*
 * Carries one job's settings into the print record, decides whether a dialog may appear, and asks
 * afterwards whether the print came out. setPrintOptions fills both the members and the record,
 * and ShowPrintDialog reads the members, so the options must be set first. The answers given in
 * checkIfPrinted are kept as preference flags, which CanShowDialogs and the next ShowPrintDialog
 * read again.
 */
#include "printing/named_printer.h"

#include <string>

#include "core/system/log_text.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "core/text/pascal_string.h"
#include "framework/dialogs/message_box.h"
#include "framework/loop/framework_hooks.h"
#include "framework/printing/print_record.h"
#include "framework/text/text_conversion.h"
#include "framework/windows/c_application.h"
#include "framework/windows/window_object.h"
#include "printing/conditional_logger.h"
#include "printing/cups/print_dialogs.h"
#include "printing/queue_step.h"
#include "settings/preferences.h"

#include <QWidget>

namespace pelrano {

namespace {

// Converts both texts to Pascal strings in local buffers for the message box and returns its
// answer code, which the callers compare with kAnswerYes and kAnswerNo.
int ask(const UString& text, const char* caption, std::uint32_t style)
{
    unsigned char message[kPascalBufferSize];
    unsigned char title[kPascalBufferSize];
    copyCToPascal(message, utf8Of(text).c_str());
    copyCToPascal(title, caption);
    return showMessageBox(message, title, style);
}

} // namespace

CNamedPrinter::CNamedPrinter(Preferences& preferences, PrintedDocument* document, Handle printRecord,
                             PrintSystem* system)
    : CPrinter(document, printRecord, system), m_preferences(preferences)
{
}

CNamedPrinter::~CNamedPrinter() = default;

// Null stands for an empty name. Otherwise the pointer is to the member itself, so the next
// setPrintOptions changes the text behind it.
const UString* CNamedPrinter::GetPrinterName()
{
    return m_printerName.isEmpty() ? nullptr : &m_printerName;
}

const UString* CNamedPrinter::GetPaperBinName()
{
    return m_paperTray.isEmpty() ? nullptr : &m_paperTray;
}

// The members keep the values as given, while the record gets an adjusted page range and a
// translated duplex mode.
void CNamedPrinter::setPrintOptions(const UString& printer, std::int32_t copies, std::int32_t firstPage,
                                    std::int32_t lastPage, std::uint8_t duplex, std::int32_t manualFlag,
                                    const UString& tray, const UString& userName, const UString& jobName)
{
    m_printerName = printer;
    m_numCopies = copies;
    m_pageFrom = firstPage;
    m_pageTo = lastPage;
    m_duplexType = duplex;
    m_manual = manualFlag;
    m_paperTray = tray;
    setJobOwner(userName);
    setJobName(jobName);

    FreePrintRecord();
    PrintRecord* record = printRecordOf(GetPrintRecord());
    // Without a record the members, job owner and job name are still set; only the record's fields
    // are skipped.
    if (record == nullptr)
        return;
    record->numCopies = static_cast<std::int16_t>(copies);
    std::int32_t first = firstPage;
    if (lastPage > 0) {
        // A last page makes the range closed and puts it in order: 0 to 5 becomes 1 to 5, and 7 to
        // 3 becomes 7 to 7.
        std::int32_t last = lastPage;
        if (first <= 0)
            first = 1;
        else if (first > last)
            last = first;
        record->lastPage = static_cast<std::int16_t>(last);
    }
    // Outside the block above, so 4 with no last page sets firstPage alone and leaves the record's
    // lastPage as it was.
    if (first > 0)
        record->firstPage = static_cast<std::int16_t>(first);
    // The apps' codes name the edge; the record keeps the printing system's own values. One
    // side asked ("None") is sent as one side, so a printer that prints both sides by default
    // does not turn it over.
    if (duplex == 1)
        record->duplexMode = kDuplexSimplex;
    else if (duplex == 2)
        record->duplexMode = kDuplexShortEdge;
    else if (duplex == 3)
        record->duplexMode = kDuplexLongEdge;
    else
        record->duplexMode = 0;
}

bool CNamedPrinter::CanShowDialogs()
{
    // The manual flag allows dialogs for every destination, a preview included; compatibility
    // printing allows them only off preview.
    if (m_manual != 0)
        return true;
    return m_preferences.testFlag(PreferencesFlag::compatibilityPrinting) != 0 &&
           destination() != PrintDestination::preview;
}

void CNamedPrinter::ShowPrintDialog()
{
    const bool compatibility = m_preferences.testFlag(PreferencesFlag::compatibilityPrinting) != 0;
    const PrintDestination target = destination();
    std::string line =
        "Named printer \"" + utf8Of(escapeForLog(m_printerName)) +
        "\" compatibility=" + yesNo(compatibility) + " manual=" + yesNo(m_manual != 0) +
        " destination=" + destinationName(target) + " paperTray=" + utf8Of(escapeForLog(m_paperTray)) +
        " pageFrom=" + std::to_string(m_pageFrom) + " pageTo=" + std::to_string(m_pageTo) +
        " numCopies=" + std::to_string(m_numCopies) + " duplexType=" + std::to_string(m_duplexType);
    logCoreLine(line);

    m_dialogThread.closeThreadHandle();
    // Both refusals come before the dialog thread starts and before the base class runs, so a
    // refused job has shown no dialog.
    if (isServiceMode()) {
        if (m_manual != 0)
            throwAppException(AppException(kErrServiceMode, "Manual not available"));
        if (compatibility)
            throwAppException(AppException(kErrServiceMode, AppLanguage::lookup("SERVICE_COMPAT_MODE")));
    }
    // A manual job does not start this thread, even with compatibility printing on.
    if (m_manual == 0 && compatibility && target != PrintDestination::preview && isPrintDialogThread())
        m_dialogThread.startDialogThread(utf8Of(m_printerName), m_numCopies, m_pageFrom, m_pageTo);
    logCoreVerbose("Named print");
    // Taken before the base call, so the check after it goes by what held when the dialog step
    // began.
    const bool dialog = CanShowDialogs();
    CPrinter::ShowPrintDialog();
    // The dialog ended by the program's quit was no user's cancel: nothing printed, and the
    // document is to print at the next start.
    if (dialog && !jobReady() && applicationStopped())
        throwAppException(AppException(kErrAborted, UString("The print dialog ended with the quit")));
    // Read only after the base call returns. The question is put only until it has been answered
    // with Yes or No.
    const bool asked = m_preferences.testFlag(PreferencesFlag::askedUserForCompatMode) != 0;
    if (!isServiceMode() && !compatibility && !asked && target != PrintDestination::preview)
        checkIfPrinted();
}

void CNamedPrinter::checkIfPrinted()
{
    // Nobody answers once the program quits.
    if (isServiceMode() || applicationStopped())
        return;
    if (QWidget* main = mainFrameWindow()) {
        main->showNormal();
        main->raise();
    }
    // The question's time is the user's: the job is not given up for it.
    struct UserWait {
        // Ends the user's wait on every way out of checkIfPrinted, an exception included. It lives
        // to the end of the function and so covers both questions; without a step it does nothing.
        QueueStep* step;
        explicit UserWait(QueueStep* waiting) : step(waiting)
        {
            if (step != nullptr)
                step->beginUserWait();
        }
        ~UserWait()
        {
            if (step != nullptr)
                step->endUserWait();
        }
        // A copy would call endUserWait a second time for one beginUserWait.
        UserWait(const UserWait&) = delete;
        UserWait& operator=(const UserWait&) = delete;
    } wait(m_step);
    const int answer = ask(AppLanguage::lookup("CHECK_IF_PRINTED"), "Pelrano Printing status",
                           kMessageBoxYesNoCancel | kMessageBoxQuestion);
    // Yes and No both record that the user was asked. Any other answer, such as Cancel, leaves the
    // flags alone, so the question returns after a later print.
    if (answer == kAnswerYes) {
        m_preferences.setFlag(PreferencesFlag::askedUserForCompatMode, 1);
    } else if (answer == kAnswerNo) {
        m_preferences.setFlag(PreferencesFlag::askedUserForCompatMode, 1);
        // Asked only after a No. Agreeing turns compatibility printing on for later jobs, which
        // makes CanShowDialogs true for them off preview.
        if (ask(AppLanguage::lookup("CHECK_COMPATIBILITY"), "Pelrano Compatibility mode",
                kMessageBoxYesNo | kMessageBoxQuestion) == kAnswerYes)
            m_preferences.setFlag(PreferencesFlag::compatibilityPrinting, 1);
    }
}

// Gives the IPP "sides" keyword for the duplex code. The codes must keep the meaning they have in
// setPrintOptions, where 2 is the short edge and 3 the long one; any other code gives a null
// string, as no sides were asked for.
QString CNamedPrinter::sidesName() const
{
    if (m_duplexType == 1)
        return QStringLiteral("one-sided");
    if (m_duplexType == 2)
        return QStringLiteral("two-sided-short-edge");
    if (m_duplexType == 3)
        return QStringLiteral("two-sided-long-edge");
    return QString();
}

} // namespace pelrano
