#pragma once

#include <cstdint>

#include "core/text/ustring.h"
#include "framework/memory/handle_memory.h"

class QWidget;

namespace pelrano {

class DrawingContext;

// The print record of a document's printer and the records the print dialogs exchange, with
// the routines that fill one from the other. The records are plain data (they live in blocks
// of handle memory, zero-filled when made); the printing code owns them and makes the dialogs
// and device contexts.

// A rectangle as the print record stores it: four signed 16-bit values in this order.
struct PrintRect16 {
    std::int16_t top = 0;
    std::int16_t left = 0;
    std::int16_t bottom = 0;
    std::int16_t right = 0;

    friend bool operator==(const PrintRect16&, const PrintRect16&) = default;
};

// The measures of a printer device in device units (dots), as the page geometry needs them:
// resolution, printable area, whole sheet and where the printable area starts on the sheet.
struct DeviceCaps {
    std::int32_t logPixelsX = 0;
    std::int32_t logPixelsY = 0;
    std::int32_t horzRes = 0;
    std::int32_t vertRes = 0;
    std::int32_t physicalWidth = 0;
    std::int32_t physicalHeight = 0;
    std::int32_t physicalOffsetX = 0;
    std::int32_t physicalOffsetY = 0;
};

// The measures of a drawing context: its resolution, device size, sheet and offset.
DeviceCaps deviceCapsOf(const DrawingContext& context);

// A printer device a job draws on (the printing code's printer device context). The records
// only point at it and measure it; the printing code makes it and the job that takes it ends it.
//
// The job on it, in this order: StartDoc, then per page StartPage, drawing on drawingContext,
// EndPage; then EndDoc (or AbortDoc on failure). The job's owner is set before EndDoc.
class PrintDevice {
public:
    virtual ~PrintDevice() = default;
    virtual DeviceCaps caps() const = 0;

    // Opens the document under that name: a positive document number, 0 or less (errno set)
    // on failure.
    virtual std::int32_t StartDoc(const UString& jobName) = 0;
    virtual bool StartPage() = 0;
    virtual bool EndPage() = 0;
    // Where the pages are drawn; null outside StartDoc .. EndDoc.
    virtual DrawingContext* drawingContext() = 0;
    // The user the job is printed for; empty: the process's user.
    virtual void SetJobOwner(const UString& owner) = 0;
    // Closes the document and hands it to the spooler: the spooler's job id; 0 when the
    // document had no page and nothing was sent. Raises when the spooler refuses it.
    virtual std::int32_t EndDoc() = 0;
    virtual void AbortDoc() = 0;
};

// A printer's settings for one job (the system's DEVMODE): only the fields the program sets
// or reads. `fields` says which of the optional ones are set (the kDevMode... bits).
struct DevMode {
    std::uint16_t specVersion = 0;
    std::uint16_t size = 0;
    std::uint16_t driverExtra = 0;
    std::uint32_t fields = 0;
    std::int16_t orientation = 0; // 1 portrait, 2 landscape
    std::int16_t paperSize = 0;   // the system's paper code
    std::int16_t paperLength = 0; // tenths of a millimetre
    std::int16_t paperWidth = 0;  // tenths of a millimetre
    std::int16_t scale = 0;       // percent
    std::int16_t copies = 0;
    std::int16_t defaultSource = 0; // the printer's tray id (1 for its first tray)
    std::int16_t duplex = 0;        // kDuplexSimplex, kDuplexLongEdge or kDuplexShortEdge
};

inline constexpr std::uint32_t kDevModeOrientation = 0x1;
inline constexpr std::uint32_t kDevModePaperSize = 0x2;
inline constexpr std::uint32_t kDevModePaperLength = 0x4;
inline constexpr std::uint32_t kDevModePaperWidth = 0x8;
inline constexpr std::uint32_t kDevModeCopies = 0x100;
inline constexpr std::uint32_t kDevModeDefaultSource = 0x200;
inline constexpr std::uint32_t kDevModeDuplex = 0x1000;
inline constexpr std::int16_t kDuplexSimplex = 1;
inline constexpr std::int16_t kDuplexLongEdge = 2;
inline constexpr std::int16_t kDuplexShortEdge = 3;
inline constexpr std::int16_t kPortrait = 1;
inline constexpr std::int16_t kLandscape = 2;
// The size of the settings record a driver extends by its own bytes.
inline constexpr std::uint16_t kDevModeBaseSize = 220;

// The print dialog's record: what the dialog starts from and what it answers.
struct PrintDialogRecord {
    std::uint32_t structSize = 0;
    QWidget* owner = nullptr;
    Handle devMode = nullptr;          // a DevMode in handle memory, or none
    Handle devNames = nullptr;         // the chosen printer's name (NUL-terminated), or none
    DrawingContext* context = nullptr; // the printer context the job draws on; not owned
    PrintDevice* device = nullptr;     // the printing code's device for the job; not owned
    std::uint32_t flags = 0;
    std::uint16_t fromPage = 0;
    std::uint16_t toPage = 0;
    std::uint16_t minPage = 0;
    std::uint16_t maxPage = 0;
    std::uint16_t copies = 0;
};

inline constexpr std::uint32_t kPrintDialogRecordSize = 66;
// Dialog flags: the dialog offers no "selection" range; it is the print-setup dialog; it
// answers a device context; it answers the default printer without showing itself; copies
// and collation are kept in the settings record.
inline constexpr std::uint32_t kPrintNoSelection = 0x4;
inline constexpr std::uint32_t kPrintSetup = 0x40;
inline constexpr std::uint32_t kPrintReturnDC = 0x100;
inline constexpr std::uint32_t kPrintReturnDefault = 0x400;
inline constexpr std::uint32_t kPrintUseDevModeCopiesAndCollate = 0x40000;

// The print record of a document's printer. Rectangles are in units of 72 per inch once a
// printer context was measured (setPrintRecordPageRects).
struct PrintRecord {
    std::int16_t verticalResolution = 0;
    std::int16_t horizontalResolution = 0;
    PrintRect16 pageRect;  // printable area: top and left 0, bottom and right its size less one
    PrintRect16 paperRect; // the sheet, relative to the printable area's origin
    std::int16_t firstPage = 0;
    std::int16_t lastPage = 0;
    std::int16_t numCopies = 0;
    PrintDialogRecord printDialog;
    std::uint16_t paperCode = 0; // the paper code; bit 0x8000 set for landscape
    std::int32_t customPaper = 0;
    std::int32_t isPortrait = 0;
    double paperWidth = 0;  // millimetres
    double paperLength = 0; // millimetres
    std::int32_t duplexMode = 0;
};

inline constexpr std::uint16_t kLandscapePaperBit = 0x8000;
// The largest last page a dialog answer leaves in a record.
inline constexpr std::int16_t kLastPageCap = 32766;

// A new zero-filled print record in handle memory (any thread: the handle-memory lock is
// held); raises the framework's out-of-memory error when it cannot be made. Freed with
// disposeHandle.
Handle newPrintRecord();
// The record a handle made by newPrintRecord holds; null for a null handle.
PrintRecord* printRecordOf(Handle record);
// A new DevMode in handle memory (zero), raising out of memory; and the one a handle holds
// (null for a null handle or a block too small to hold one).
Handle newDevModeHandle();
DevMode* devModeOf(Handle devMode);
// A printer-name handle holding the name's UTF-8 bytes and a NUL, raising out of memory; and
// the name a handle holds (empty for a null handle).
Handle newDevNamesHandle(const UString& printerName);
UString devNamesOf(Handle devNames);

// The dialog record for a print dialog: its size, the owner, flags plus kPrintNoSelection, no
// settings, names or context, pages 1 to 0xFFFF of 1 to 0xFFFF, one copy.
void initPrintDlg(PrintDialogRecord& dialog, QWidget* owner, std::uint32_t flags);
// The settings a dialog starts from when the record gives none: none (null).
Handle initialDevModeHandle();
// Fresh settings for the record: zero, version 0x401, size 220 with size - 220 bytes of
// driver data, scale 100, one copy; then applyPrintRecordToDevMode.
void initDevModeFromPrintRecord(const PrintRecord& record, DevMode& devMode, std::int32_t size);
// With the record's custom paper flag set: orientation, paper length and width from the
// record (portrait when its portrait flag is set, else landscape; tenths of millimetres,
// truncated). Without the flag nothing changes.
void applyPrintRecordToDevMode(const PrintRecord& record, DevMode& devMode);
// The settings' copies (when they declare them) and paper code (with kLandscapePaperBit for a
// landscape orientation) into the record.
void applyDevModeToPrintRecord(PrintRecord& record, const DevMode& devMode);
// The page range (the last page capped at kLastPageCap) and copies of a dialog's answer, its
// settings when it has some, and the page rectangles measured on its printer context (else its
// printing device) when it has one.
void updatePrintRecordFromPrintDlg(PrintRecord& record, const PrintDialogRecord& dialog);
// Both resolutions 72; the page rectangle is the printable area and the paper rectangle the
// whole sheet around it, measured on the printer context and converted to 72 per inch.
void setPrintRecordPageRects(PrintRecord& record, const DrawingContext& printer);
// The same from a device's measures.
void setPrintRecordPageRects(PrintRecord& record, const DeviceCaps& caps);
// Frees the settings and printer-name handles of the record's dialog record and clears them.
void freePrintRecordDevHandles(PrintRecord& record);

} // namespace pelrano
