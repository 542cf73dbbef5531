#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QImage>

#include "core/text/ustring.h"
#include "framework/printing/print_record.h"
#include "printing/cups/spooler.h"

class QPdfWriter;
class QTemporaryFile;

namespace pelrano {

class DrawingContext;

// A printer device context: the pages of one document drawn through a DrawingContext on a
// QPdfWriter, in a private temporary file, then sent to the printer as one job.
//
// The page is the job's sheet (the printer's default, or the size the job settings ask for,
// matched to one the printer offers) at the printer's resolution; device (0, 0) is the top left
// of the printable area. Landscape swaps the axes: width and height, and the x and y offsets.
// The job carries copies, sides (from the duplex value), media, tray, job name and owner, and
// print-scaling "none". The tray is the printer's tray whose id the job settings name.
// Encoded pictures drawn on its pages (DrawingContext::drawEncodedPicture) go into the document
// with their own bytes when it is closed (embedEncodedPicturesLater): the reading of the written
// pages and the copies of the bytes that lie in files are left to the spooler, which runs them on
// the thread that sends the document (SpoolJob::finishDocument), so neither the pages nor a
// photo's bytes are read on the caller's thread.
//
// Lifetime: made for one job; the temporary file goes with the object. One thread at a time
// (the drawing calls need the thread that owns the Qt application's fonts).
class PrinterDeviceContext : public PrintDevice {
public:
    PrinterDeviceContext(Spooler& spooler, const UString& printerName, const PrinterDescription& description,
                         const DevMode& devMode);
    ~PrinterDeviceContext() override;
    PrinterDeviceContext(const PrinterDeviceContext&) = delete;
    PrinterDeviceContext& operator=(const PrinterDeviceContext&) = delete;

    DeviceCaps caps() const override { return m_caps; }
    const PrinterMedia& media() const { return m_media; }
    bool isLandscape() const { return m_landscape; }
    const UString& printerName() const { return m_printer; }

    // The print device's job: the document below under these names.
    std::int32_t StartDoc(const UString& jobName) override;
    bool StartPage() override { return startPage(); }
    bool EndPage() override { return endPage(); }
    void SetJobOwner(const UString& owner) override { setOwner(owner); }
    std::int32_t EndDoc() override { return endDoc(); }
    void AbortDoc() override { abortDoc(); }

    // The job's name and owner (requesting user); set before endDoc.
    void setJobName(const UString& name) { m_jobName = name; }
    void setOwner(const UString& owner) { m_owner = owner; }

    // Opens the document. False when the temporary file cannot be made.
    bool startDoc();
    // Begins the next page (the first page is begun by startDoc's first startPage).
    bool startPage();
    bool endPage() { return m_painting != nullptr; }
    // The drawing context of the current page; null outside startDoc .. endDoc.
    DrawingContext* drawingContext() override { return m_painting.get(); }
    // Closes the document and sends it; returns the printing system's job id (0 for a hand-over
    // that went on before its job was made). Raises kErrExternalPrint when the printing system
    // refuses it, and what embedEncodedPicturesLater raises (the copies of the pictures' bytes
    // raise so in the spooler's send). A document without a page is not sent (0).
    std::int32_t endDoc();
    // Drops the document unsent.
    void abortDoc();
    std::int32_t pageCount() const { return m_pages; }

private:
    Spooler& m_spooler;
    UString m_printer;
    PrinterMedia m_media;
    DevMode m_devMode;
    UString m_trayName;
    bool m_landscape = false;
    std::int32_t m_dpi = 300;
    DeviceCaps m_caps;
    UString m_jobName;
    UString m_owner;
    std::int32_t m_pages = 0;
    std::unique_ptr<QTemporaryFile> m_file;
    std::unique_ptr<QPdfWriter> m_writer;
    std::unique_ptr<DrawingContext> m_painting;
};

// Where printer device contexts write their documents, and what bounds them: the program's
// temporary folder on disk, beside the copies of printed documents, rather than the system's
// temporary folder, which may be memory (a tmpfs) where a photo's document would stay held.
// `folder` gives the folder (made when missing) for each document; `makeRoom` is called before
// a document's pictures go into it, with the bytes they add and the document's path, and
// raises when they do not fit. Set by the printer manager for its life; unset, documents go to
// the system's temporary folder, unbounded. Main thread.
struct PrintFilePlace {
    std::function<std::string()> folder;
    std::function<void(std::int64_t addingBytes, const std::string& path)> makeRoom;
};
void setPrintFilePlace(PrintFilePlace place);

// Removes the print files (the documents of printer device contexts) that this user's programs
// left in the system's temporary folder when they died while printing: every file of theirs
// whose name a device context gives, that no device context holds (each holds a lock on its own
// file while it exists) and that was not changed in the last minute (a file being made is not
// locked yet). Called at start-up; never raises.
void removeLeftOverPrintFiles();

// The resolution of memory device contexts: 96 dots per inch in service mode and on the
// offscreen platform (no screen to match), else the primary screen's logical resolution.
std::int32_t memoryContextDpi();

// A memory device context: a white 32-bit image of the given size at memoryContextDpi, with a
// drawing context on it. Main thread.
class MemoryDeviceContext {
public:
    MemoryDeviceContext(std::int32_t width, std::int32_t height);
    ~MemoryDeviceContext();
    MemoryDeviceContext(const MemoryDeviceContext&) = delete;
    MemoryDeviceContext& operator=(const MemoryDeviceContext&) = delete;

    QImage& image() { return m_image; }
    DrawingContext& drawingContext() { return *m_painting; }
    DeviceCaps caps() const;

private:
    QImage m_image;
    std::unique_ptr<DrawingContext> m_painting;
};

} // namespace pelrano
