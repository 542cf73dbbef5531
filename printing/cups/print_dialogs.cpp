/*
 * Turns a print record's settings, or the user's choices in a dialog, into a printer device
 * context held by that record. getPrinterDefaults, PrJobDialog and printStyleDialog reset the
 * dialog record first, then fill in job settings and a printer name and build the context from
 * them. The settings and name handles are freed before these three return normally, while the
 * context may stay behind for takeDeviceContext to hand to its next owner. preparePrintJob
 * differs: it leaves both handles filled for its caller. The last dialog error is state shared
 * through core.
 */
#include "printing/cups/print_dialogs.h"

#include <algorithm>
#include <vector>

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QVBoxLayout>

#include "core/errors/c_exception.h"
#include "core/system/log_text.h"
#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "framework/loop/framework_hooks.h"
#include "framework/text/text_conversion.h"
#include "framework/windows/c_application.h"
#include "framework/windows/modal_widget.h"
#include "printing/cups/guarded_spooler.h"
#include "printing/cups/printer_device_context.h"
#include "printing/cups/spooler.h"

namespace pelrano {

namespace {

// Throws instead of returning a status, so the code after a thread check runs only where dialogs
// are allowed.
[[noreturn]] void refuse(const char* message)
{
    throwAppException(AppException(kErrServiceMode, message, "print dialog"));
}

// The job settings of the dialog record; empty settings when it has none.
DevMode devModeOfDialog(const PrintDialogRecord& dialog)
{
    // The result is a copy: changes to it reach the record only through setDialogDevMode.
    const DevMode* devMode = devModeOf(dialog.devMode);
    return devMode != nullptr ? *devMode : DevMode{};
}

// Stores the job settings in the dialog record, making its settings handle when it has none.
void setDialogDevMode(PrintDialogRecord& dialog, const DevMode& devMode)
{
    // A handle that yields no settings is disposed of before a new one takes its place; a usable
    // handle stays and only its contents are overwritten.
    if (devModeOf(dialog.devMode) == nullptr) {
        disposeHandle(dialog.devMode);
        dialog.devMode = newDevModeHandle();
    }
    *devModeOf(dialog.devMode) = devMode;
}

void setDialogDevNames(PrintDialogRecord& dialog, const UString& printerName)
{
    disposeHandle(dialog.devNames);
    dialog.devNames = newDevNamesHandle(printerName);
}

void deleteDeviceContext(PrintRecord& record)
{
    // The context leaves the record before it is destroyed, so the record is not left pointing at
    // a dead one. A device of another class stays where it is.
    takeDeviceContext(record).reset();
}

// A fresh dialog record (initPrintDlg); the settings, printer name and device context it held
// are freed.
void resetPrintDlg(PrintRecord& record, std::uint32_t flags)
{
    // Both frees have to come before initPrintDlg sets the record up anew, or the pointers to what
    // it owns would be lost.
    freePrintRecordDevHandles(record);
    deleteDeviceContext(record);
    initPrintDlg(record.printDialog, nullptr, flags);
}

// Makes the device context for the dialog record's printer and job settings.
bool makeDeviceContext(Spooler& spooler, PrintRecord& record, const UString& printerName)
{
    PrinterDescription description;
    std::int32_t error = 0;
    // When the printer cannot be described, the record keeps everything it had, an older context
    // included. The error code goes no further; callers learn only true or false.
    if (!spooler.describePrinter(printerName, description, error))
        return false;
    // The new context is complete before the old one is deleted, so a constructor that throws
    // leaves the record as it was. The unique_ptr owns it until release() passes it to the
    // record's raw pointer.
    auto context = std::make_unique<PrinterDeviceContext>(spooler, printerName, description,
                                                          devModeOfDialog(record.printDialog));
    deleteDeviceContext(record);
    record.printDialog.device = context.release();
    return true;
}

// Names a control of the dialog the way the dialog automation finds it (window class and
// control id, compat/print_dialog_automation.h).
void nameControl(QWidget* widget, const char* windowClass, int id)
{
    widget->setProperty("automationClass", QString::fromLatin1(windowClass));
    widget->setProperty("controlId", id);
}

// A text field that opens with the cursor at its start, so Delete keys clear it.
QLineEdit* fieldWithText(QWidget* parent, const QString& text)
{
    auto* field = new QLineEdit(text, parent);
    field->setCursorPosition(0);
    return field;
}

// The page range typed as "first-last" or "page"; false when it is not one.
bool parsePageRange(const QString& text, int& first, int& last)
{
    // "3-7" gives 3 and 7, " 4 " gives 4 and 4, and "1-2-3" fails with three parts. A minus sign
    // counts as the separator, so "-5" has an empty first part and fails too. On failure the
    // outputs may already be overwritten and must not be used.
    const QStringList parts = text.trimmed().split(QLatin1Char('-'));
    if (parts.size() > 2)
        return false;
    bool ok = false;
    first = parts[0].trimmed().toInt(&ok);
    if (!ok || first < 1)
        return false;
    // The order of the ends is not checked: "7-3" is returned as 7 and 3, and takeInto sorts them.
    last = first;
    if (parts.size() == 2) {
        last = parts[1].trimmed().toInt(&ok);
        if (!ok || last < 1)
            return false;
    }
    return true;
}

// The dialog for a job: printer, copies and page range. The print dialog (not the setup one)
// carries the window classes and control ids the dialog automation looks for.
class PrintJobDialogWindow : public QDialog {
public:
    // Builds one of two shapes. The widget pointers of the other shape stay null, and takeInto
    // tells from those nulls which choices to read. The widgets are children of the dialog and are
    // deleted with it.
    PrintJobDialogWindow(Spooler& spooler, const PrintDialogRecord& dialog, bool setupOnly)
        : QDialog(dialog.owner)
    {
        setWindowTitle(qstringOf(AppLanguage::lookup(setupOnly ? "PAGE_SETUP" : "PRINT")));
        auto* form = new QFormLayout(this);
        auto* printersView = new QWidget(this);
        auto* printersLayout = new QVBoxLayout(printersView);
        printersLayout->setContentsMargins(0, 0, 0, 0);
        m_printers = new QListWidget(printersView);
        printersLayout->addWidget(m_printers);
        std::vector<SpoolerPrinter> printers;
        std::int32_t error = 0;
        // If this yields no printers, the list stays empty and has no current row, and takeInto
        // then turns a press of OK into a failure.
        spooler.listPrinters(printers, error);
        const UString defaultName = spooler.defaultPrinterName();
        for (const SpoolerPrinter& p : printers) {
            m_printers->addItem(qstringOf(p.name));
            // The row just added is the last one, hence count() - 1. When no printer bears the
            // default's name, no row is chosen here.
            if (p.name.text() == defaultName.text())
                m_printers->setCurrentRow(m_printers->count() - 1);
        }
        form->addRow(qstringOf(AppLanguage::lookup("PRINTER")), printersView);
        if (setupOnly) {
            m_orientation = new QComboBox(this);
            m_orientation->addItem(qstringOf(AppLanguage::lookup("PORTRAIT")));
            m_orientation->addItem(qstringOf(AppLanguage::lookup("LANDSCAPE")));
            form->addRow(qstringOf(AppLanguage::lookup("ORIENTATION")), m_orientation);
        } else {
            // A page of 0 is shown as 1. A last page of -1 in the print record arrives as 65535 in
            // the unsigned 16-bit field and is shown so. Both are kept as members because takeInto
            // falls back on them when all pages are wanted.
            m_fromPage = std::max(1, static_cast<int>(dialog.fromPage));
            m_toPage = std::max(1, static_cast<int>(dialog.toPage));
            m_copies = fieldWithText(this, QString::number(std::max(1, static_cast<int>(dialog.copies))));
            // The three radio buttons have the same parent, and Qt keeps such siblings exclusive:
            // checking one clears the others.
            m_allPages = new QRadioButton(qstringOf(AppLanguage::lookup("PRINT_RANGE_ALL")), this);
            m_selection = new QRadioButton(qstringOf(AppLanguage::lookup("PRINT_RANGE_SELECTION")), this);
            // Nothing in this class enables this button and takeInto does not read it, so the user
            // has either all pages or a typed range.
            m_selection->setEnabled(false);
            m_somePages = new QRadioButton(qstringOf(AppLanguage::lookup("PRINT_RANGE_PAGES")), this);
            m_range = fieldWithText(this, QString::number(m_fromPage) + QLatin1Char('-') +
                                              QString::number(m_toPage));
            m_allPages->setChecked(true);
            // Typing a range chooses it.
            connect(m_range, &QLineEdit::textEdited, m_somePages, [this] { m_somePages->setChecked(true); });
            form->addRow(qstringOf(AppLanguage::lookup("COPIES")), m_copies);
            form->addRow(m_allPages);
            form->addRow(m_selection);
            form->addRow(m_somePages, m_range);
            setProperty("automationClass", QStringLiteral("#32770"));
            nameControl(printersView, "SHELLDLL_DefView", 1001);
            nameControl(m_printers, "SysListView32", 1);
            nameControl(m_copies, "Edit", 1153);
            nameControl(m_range, "Edit", 1152);
            nameControl(m_allPages, "Button", 1056);
            nameControl(m_selection, "Button", 1057);
            nameControl(m_somePages, "Button", 1058);
        }
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        // Both slots only hide the dialog and set its result. The choices are read afterwards by
        // takeInto, once the modal loop has ended.
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        if (!setupOnly) {
            nameControl(buttons->button(QDialogButtonBox::Ok), "Button", 1);
            nameControl(buttons->button(QDialogButtonBox::Cancel), "Button", 2);
        }
        form->addRow(buttons);
    }

    // Takes the user's choices into the dialog record.
    bool takeInto(PrintDialogRecord& dialog) const
    {
        // False means that no printer is chosen or the typed range cannot be read, and runDialog
        // treats it like a cancel. By then the dialog record may already have the new printer name
        // and copies, so callers must not take values from it after a failure.
        QListWidgetItem* printer = m_printers->currentItem();
        if (printer == nullptr)
            return false;
        setDialogDevNames(dialog, ustringOf(printer->text()));
        // Starting from the record's own settings keeps those the dialog does not offer.
        DevMode devMode = devModeOfDialog(dialog);
        if (m_copies != nullptr) {
            bool ok = false;
            const int copies = m_copies->text().trimmed().toInt(&ok);
            // "0" gives 1, "20000" gives 9999, and text that is no number, or one too large for an
            // int, gives 1. The upper bound also keeps the count within the signed 16-bit field of
            // the job settings.
            dialog.copies = static_cast<std::uint16_t>(ok ? std::clamp(copies, 1, 9999) : 1);
            int first = m_fromPage;
            int last = m_toPage;
            // The range field is parsed only when its button is checked, so unreadable text in it
            // does no harm to a job for all pages.
            if (m_somePages->isChecked() && !parsePageRange(m_range->text(), first, last))
                return false;
            // Sorts the ends and holds both to 16 bits: "7-3" becomes 3 to 7, and "1-70000"
            // becomes 1 to 65535, where a plain cast would wrap the end to 4464.
            dialog.fromPage = static_cast<std::uint16_t>(std::min({first, last, 65535}));
            dialog.toPage = static_cast<std::uint16_t>(std::min(std::max(first, last), 65535));
            devMode.copies = static_cast<std::int16_t>(dialog.copies);
            // The field bit marks the value as set. PrinterDeviceContext ignores copies and
            // orientation whose bit is missing.
            devMode.fields |= kDevModeCopies;
        }
        if (m_orientation != nullptr) {
            // The index follows the order in which the constructor adds the entries, portrait
            // first, so the two places must change together.
            devMode.orientation = m_orientation->currentIndex() == 1 ? kLandscape : kPortrait;
            devMode.fields |= kDevModeOrientation;
        }
        setDialogDevMode(dialog, devMode);
        return true;
    }

private:
    QListWidget* m_printers = nullptr;
    QComboBox* m_orientation = nullptr;
    QLineEdit* m_copies = nullptr;
    QRadioButton* m_allPages = nullptr;
    QRadioButton* m_selection = nullptr;
    QRadioButton* m_somePages = nullptr;
    QLineEdit* m_range = nullptr;
    int m_fromPage = 1;
    int m_toPage = 1;
};

// Runs the dialog on the record's dialog record in the framework's modal loop, which keeps the
// program serving (requests, chores, and the dialog thread's calls to this thread); 1 when
// confirmed (with a device context when asked), 0 when cancelled, when no printer was chosen,
// when the program quit while it showed, or without an application to run it.
int runDialog(Spooler& spooler, PrintRecord& record, bool setupOnly)
{
    CApplication* application = CApplication::instance();
    if (application == nullptr) {
        logCoreLine("No application to run the print dialog");
        return 0;
    }
    auto window = std::make_unique<PrintJobDialogWindow>(spooler, record.printDialog, setupOnly);
    // Modal for the framework, not for Qt: an alert shown meanwhile must take input in front of it.
    window->setModal(false);
    // The owner is the window's Qt parent and may delete it inside the loop. The unique_ptr would
    // still hold the old address, but the QPointer turns null; release() then gives up that
    // address, so the window is not deleted twice.
    const QPointer<PrintJobDialogWindow> watched(window.get());
    runModalWidget(*application, *window);
    if (!watched) {
        // Its owner went while it showed and deleted it along.
        (void)window.release();
        return 0;
    }
    if (window->result() != QDialog::Accepted || !window->takeInto(record.printDialog))
        return 0;
    // The printer name is read back from the handle takeInto has just filled, so this must run
    // before the caller frees the handles. Without kPrintReturnDC a confirmed dialog succeeds and
    // makes no context.
    if ((record.printDialog.flags & kPrintReturnDC) != 0 &&
        !makeDeviceContext(spooler, record, devNamesOf(record.printDialog.devNames)))
        return 0;
    return 1;
}

} // namespace

std::unique_ptr<PrinterDeviceContext> takeDeviceContext(PrintRecord& record)
{
    // The cast gives null for an empty pointer and for a device of another class. The record's
    // pointer is cleared only when ownership really moves.
    auto* context = dynamic_cast<PrinterDeviceContext*>(record.printDialog.device);
    if (context != nullptr)
        record.printDialog.device = nullptr;
    return std::unique_ptr<PrinterDeviceContext>(context);
}

bool isPrintDialogThread()
{
    // Without a Qt application there is no main thread to compare with, so the answer is false.
    const QCoreApplication* app = QCoreApplication::instance();
    return !isServiceMode() && app != nullptr && QThread::currentThread() == app->thread();
}

void getPrinterDefaults(Spooler& spooler, PrintRecord& record, bool deleteDC, const UString* printerName,
                        const UString* trayName)
{
    setLastPrintDialogError(0);
    if (printerName != nullptr && !printerName->isEmpty() &&
        printerName->text() != AppLanguage::lookup("PREVIEW").text()) {
        // Compared again after a failure: if the count grew, the printing system was unreachable
        // during this attempt, whatever error came out of it.
        const std::uint64_t unreachableBefore = spooler.unreachableCount();
        try {
            UString port;
            UString driver;
            // Must come before makeDeviceContext, which reads the job settings stored here. The
            // port and driver names are not needed further.
            preparePrintJob(spooler, record, *printerName, trayName, port, driver, true);
            logCoreLine("Get printer defaults: Get named dc");
            const bool made = makeDeviceContext(spooler, record, *printerName);
            if (made) {
                // The geometry comes from the context itself, so the context may be deleted only
                // after this.
                setPrintRecordPageRects(record, record.printDialog.device->caps());
                if (deleteDC)
                    deleteDeviceContext(record);
            } else {
                logCoreLine("Get printer defaults: Empty DC for named printer");
            }
            // The handles go in both outcomes. When no context was made, control leaves the try
            // block and goes on to the default printer.
            freePrintRecordDevHandles(record);
            if (made)
                return;
        } catch (const CException& e) {
            // Cleaning up comes before either rethrow, so the caller gets a record without handles
            // or context. The fresh dialog record is assigned last, because it would overwrite the
            // pointers the two calls before it need.
            const AppException error(e);
            freePrintRecordDevHandles(record);
            deleteDeviceContext(record);
            record.printDialog = PrintDialogRecord{};
            UString line("Get printer defaults: Can't find named printer \"");
            line.append(escapeForLog(*printerName));
            line.append(UString("\" Error="));
            line.append(error.codeText);
            logCoreLine(line);
            // A printing system that could not be reached has no default printer to offer
            // either: its own error goes to the caller, not a refusal of the default's dialog.
            if (spooler.unreachableCount() != unreachableBefore)
                throwAppException(error);
            // A printer that cannot be chosen by name (it was deleted) is what the print ends
            // with where the default printer's dialog is refused anyway.
            if (error.code == kErrPrinterByName && !isPrintDialogThread())
                throwAppException(error);
        }
    }

    // Reached without a usable name, or after a named printer failed and its error was only
    // logged.
    if (!isPrintDialogThread())
        refuse("Print default dialog not allowed");
    logCoreLine("Get printer defaults: Get default dc");
    resetPrintDlg(record, kPrintReturnDefault | kPrintReturnDC);
    const UString defaultName = spooler.defaultPrinterName();
    // Having no default printer and failing to make a context for it end in the same error code.
    // What follows depends only on whether the record holds a device.
    if (defaultName.isEmpty())
        setLastPrintDialogError(kNoDefaultPrinterError);
    else if (!makeDeviceContext(spooler, record, defaultName))
        setLastPrintDialogError(kNoDefaultPrinterError);
    if (record.printDialog.device != nullptr) {
        updatePrintRecordFromPrintDlg(record, record.printDialog);
        if (deleteDC)
            deleteDeviceContext(record);
    } else {
        logCoreLine("Get printer defaults: Empty DC for default printer");
        // With no context there is no geometry to read, so pages and copies come from the dialog
        // record as the reset left it. The resolutions are 1 and not 0, which keeps a division by
        // them defined.
        record.firstPage = static_cast<std::int16_t>(record.printDialog.fromPage);
        record.lastPage = static_cast<std::int16_t>(record.printDialog.toPage);
        record.numCopies = static_cast<std::int16_t>(record.printDialog.copies);
        record.pageRect = PrintRect16{};
        record.paperRect = PrintRect16{};
        record.verticalResolution = 1;
        record.horizontalResolution = 1;
    }
    freePrintRecordDevHandles(record);
}

void preparePrintJob(Spooler& spooler, PrintRecord& record, const UString& printerName,
                     const UString* trayName, UString& portName, UString& driverName, bool returnDC)
{
    // The reset and the clearing come before the printer is asked, so after a failure the record's
    // earlier settings and context are gone and both output names are empty.
    resetPrintDlg(record, kPrintUseDevModeCopiesAndCollate | (returnDC ? kPrintReturnDC : 0));
    portName.clear();
    driverName.clear();
    logCoreVerbose("GetPrinter");
    PrinterDescription description;
    std::int32_t error = 0;
    if (!spooler.describePrinter(printerName, description, error)) {
        logCoreVerbose("GetPrinter error");
        if (error == GuardedSpooler::kUnreachableStatus)
            throwAppException(
                AppException(kErrExternalPrint, "PrJobDialog: the printing system did not answer in time"));
        if (error == Spooler::kNotRunningStatus)
            throwAppException(AppException(
                kErrExternalPrint, AppLanguage::lookup("ERR_PRINT_SYSTEM_NOT_RUNNING"), "PrJobDialog"));
        // The message puts the printer's name in place of ^0, so an empty name does not take this
        // path and ends in the raw error code below.
        if (error == Spooler::kNoSuchPrinterStatus && !printerName.isEmpty()) {
            UString gone = AppLanguage::lookup("ERR_PRINTER_GONE");
            gone.replaceAll("^0", printerName, false);
            throwAppException(AppException(kErrPrinterByName, gone, "PrJobDialog"));
        }
        // A failure that left no code is raised as -1, since 0 would read as success.
        raiseErrorCode(error != 0 ? error : -1, "PrJobDialog");
    }
    logCoreVerbose("After GetPrinter");
    portName = description.portName;
    driverName = description.driverName;
    // Missing printer defaults are only logged; the settings below are built from the print record
    // either way.
    if (!description.hasDefaults)
        logCoreLine("Warning: NULL pdevmode");
    logCoreVerbose("Get dlog devmode");

    DevMode devMode;
    // This fills the settings from the record, so the copies, tray and duplex steps that refine
    // them have to follow it.
    initDevModeFromPrintRecord(record, devMode, kDevModeBaseSize);
    devMode.copies = record.numCopies;
    devMode.fields |= kDevModeCopies;
    if (trayName != nullptr && !trayName->isEmpty()) {
        // An unknown tray gives 0, and then this step sets no field bit and asks for no particular
        // tray.
        devMode.defaultSource =
            static_cast<std::int16_t>(findBinId(spooler, printerName, portName, *trayName));
        if (devMode.defaultSource != 0)
            devMode.fields |= kDevModeDefaultSource;
    }
    if (record.duplexMode != 0) {
        devMode.fields |= kDevModeDuplex;
        devMode.duplex = static_cast<std::int16_t>(record.duplexMode);
    }
    // Both handles remain in the record; the caller frees them with freePrintRecordDevHandles when
    // the context is made.
    setDialogDevMode(record.printDialog, devMode);
    setDialogDevNames(record.printDialog, printerName);
}

std::uint16_t findBinId(Spooler& spooler, const UString& printerName, const UString&, const UString& binName)
{
    PrinterDescription description;
    std::int32_t error = 0;
    // A count of -1 skips the loop and lets the log tell a failed query from a printer without
    // trays, which gives 0.
    std::int32_t count = spooler.describePrinter(printerName, description, error)
                             ? static_cast<std::int32_t>(description.trays.size())
                             : -1;
    std::uint16_t id = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (description.trays[static_cast<std::size_t>(i)].text() == binName.text()) {
            // The third tray gets id 3, which leaves 0 free for "not found". PrinterDeviceContext
            // takes the 1 off again when it looks up the tray. Of equal names the first wins.
            id = static_cast<std::uint16_t>(i + 1);
            break;
        }
    }
    UString line("Bin id=");
    line.appendLong(id);
    line.append(UString(" binCount="));
    line.appendLong(count < 0 ? count : count);
    line.append(UString(" name="));
    line.append(escapeForLog(binName));
    logCoreLine(line);
    return id;
}

bool PrJobDialog(Spooler& spooler, PrintRecord& record, const UString* printerName, const UString* trayName,
                 bool showDialog)
{
    // Checked before anything is changed, so a refused call leaves the record and the last dialog
    // error as they were.
    if (showDialog && !isPrintDialogThread())
        refuse("Print dialog not allowed");
    setLastPrintDialogError(0);
    if (!showDialog) {
        logCoreLine("No print dialog");
        const UString name = printerName != nullptr ? *printerName : UString();
        UString port;
        UString driver;
        preparePrintJob(spooler, record, name, trayName, port, driver, true);
        logCoreVerbose("Get dc");
        // The printer is described a second time here, after preparePrintJob did so, and it may
        // have gone in between; that case ends in this error.
        if (!makeDeviceContext(spooler, record, name))
            throwAppException(
                AppException(kErrPrinterByName, AppLanguage::lookup("ERR_PRINTER_BY_NAME"), "PrJobDialog"));
        logCoreVerbose("DC Completed");
    } else {
        logCoreLine("Showing print dialog");
        resetPrintDlg(record, kPrintReturnDC);
        // The reset comes first and the values after it, or it would wipe them. They are what the
        // dialog shows when it opens.
        record.printDialog.fromPage = static_cast<std::uint16_t>(record.firstPage);
        record.printDialog.toPage = static_cast<std::uint16_t>(record.lastPage);
        record.printDialog.copies = static_cast<std::uint16_t>(record.numCopies);
        // After a cancel the print record keeps its pages and copies, no context was made, and the
        // function returns false without raising an error.
        if (runDialog(spooler, record, false) == 1)
            updatePrintRecordFromPrintDlg(record, record.printDialog);
    }
    freePrintRecordDevHandles(record);
    logCoreVerbose("Job dialog Completed");
    return record.printDialog.device != nullptr;
}

bool printStyleDialog(Spooler& spooler, PrintRecord& record)
{
    if (!isPrintDialogThread())
        refuse("Print stl dialog not allowed");
    setLastPrintDialogError(0);
    resetPrintDlg(record, kPrintSetup | kPrintReturnDC);
    // With kPrintReturnDC set, runDialog gives 1 only if it also made a context. That context
    // serves just to read the geometry and is deleted straight away.
    const bool confirmed = runDialog(spooler, record, true) == 1;
    if (record.printDialog.device != nullptr) {
        updatePrintRecordFromPrintDlg(record, record.printDialog);
        deleteDeviceContext(record);
    }
    freePrintRecordDevHandles(record);
    return confirmed;
}

} // namespace pelrano
