#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "core/bytes/data_buffer.h"
#include "core/text/ustring.h"
#include "printing/cups/spooler.h"
#include "printing/html/html_print_texts.h"
#include "printing/html/html_renderer.h"
#include "printing/print_controller.h"

namespace pelrano {

class AppException;
class CooperativeWait;
class DataSource;
class EventLoop;
class HTMLFileConnection;

// A file a mail page names by its file name, written beside the page: one of the mail's pictures.
// The page maker makes the name (a single file name, never a text of the mail).
struct MailPageFile {
    std::string name;
    DataBuffer data;
};

// A mail as the renderer reads it: the page's bytes, and the files it names, each once.
struct MailPage {
    std::string html;
    std::vector<MailPageFile> files;
};

// Makes one HTML page of a mail's MIME bytes, with its files (the page and the files together at
// most maxPageBytes: the renderer's budget); with headers, the block of sender, subject, date and
// recipients goes on top. False when the mail gives no page. The mail layer, above this one,
// provides it: the program installs it at start.
using MailPageMaker =
    std::function<bool(const std::string& mime, bool withHeaders, MailPage& page, std::int64_t maxPageBytes)>;
void setMailPageMaker(MailPageMaker maker);
const MailPageMaker& mailPageMaker();

// What the HTML print controller runs besides its settings.
struct PreviewHTMLSettings {
    HtmlRendererSettings renderer;
    // The desktop's opener of files and addresses, for documents released from the manual queue.
    std::string opener = "/usr/bin/xdg-open";
    // The loop of PDF downloads; null: the application's.
    EventLoop* loop = nullptr;
    // Paces the renderer's run (null: the real clock and the event loop).
    CooperativeWait* wait = nullptr;
    // The page maker of mail files; empty: the installed one.
    MailPageMaker mailPage;
};

// The print controller of web addresses ("URL"), HTML text ("HTML", and "DOC" named .htm,
// .html or .url) and HTME documents ("HTMLDOC": a page with its pictures, core/htme). Each
// document is rendered to PDF by the browser in its sandbox (html_renderer.h) and printed as one
// job on the document's queue, with its copies, job name, owner, two-sided mode and tray, the
// printer fitting the pages to its sheet. A received page renders without network and without
// its scripts; a web address renders as a browser shows it, and one that names a PDF file
// (".pdf" at its end) is downloaded instead and printed as it came, when it is one: only a 2xx
// answer whose body starts with "%PDF-" prints, within the settings' download limit. Mail files
// ("DOC" named .mime, and .eml with the header block) become one page by the mail page maker,
// written with the pictures it names beside it, which renders like a received page; a mail that
// gives no page raises kErrUnknownTag "Error decoding MIME file", and without a maker mail files
// are refused (kErrExternalPrint).
//
// Every document is worked on in a private job folder (0700) under the temporary folder, removed
// once the printing system has the job or the document failed. Pages written there get a @page
// size of the queue's sheet first, and every page, web addresses included, is printed on that
// sheet (the page's own @page wins). HTME embedded files are written
// under their own names beside the page; a name that is no single file name, or one already
// written, is not written and is logged. A mail page's files go beside the page under the names
// its maker gave them; one that is no single file name, or one already written, fails the
// document (kErrFileSave "Error writing to file").
//
// Reports: the log lines "Trying SE 1" (verbose) and "SE 1 result = " with 0 or the failure's
// code; a rendering that fails raises kErrExternalPrint with the launch-failure message
// (document_launcher.h), which the queue turns into the document's error state. A document
// finishes once its job is sent. A download reports its document itself later, when it ends
// (docProcessedWithError on any failure), and only while the queue still prints that document: a
// late answer, for a document the queue has given up, is dropped.
//
// With the settings' printExtManual flag a document not released from the manual queue is held
// there; a released one is rendered (or downloaded) and opened with the desktop's opener instead
// of printed, from a copy in the temporary folder (a web page: its address).
//
// The controller never shows a window. Main thread.
class PreviewHTML : public PreviewCoreController {
public:
    explicit PreviewHTML(Preferences& preferences, PreviewHTMLSettings settings = {});
    ~PreviewHTML() override;

    void BuildWindow() override {}

    void print(PrinterManager& printerManager, QueueDocument& document) override;

    // Whether a PDF download is under way for a document.
    bool isDownloading() const { return m_downloadDocument != nullptr; }

private:
    void printWebAddress();
    void printHTMLText();
    void printEncapsulatedHTML();
    void printMail(bool withHeaders);

    // A new private job folder; raises kErrFileSave when none can be made.
    std::unique_ptr<QTemporaryDir> makeJobFolder();
    // Writes page.html into the job folder, with the page size of the document's queue.
    void writePage(const std::string& jobFolder, const std::string& html);
    // The default media of the document's queue; none (0 by 0) when the spooler does not say.
    PrinterMedia queueMedia() const;
    // Renders page.html of the job folder (or the web address) and delivers the PDF.
    void renderAndDeliver(const std::string& jobFolder, const UString* address);
    // Prints the PDF (or opens it, released from the manual queue) and finishes the document.
    void deliver(const std::string& pdfPath);
    // Opens the file or address with the desktop's opener; raises kErrExternalPrint when it does
    // not start.
    void openManually(const QString& target);

    void downloadCompleted(const UString& status, DataSource& body);
    void downloadFailed(const AppException& error);
    // Whether the queue still prints the document the download is for.
    bool downloadStillWanted() const;

    UString helpAddress() const;

    PreviewHTMLSettings m_settings;
    std::unique_ptr<CooperativeWait> m_ownWait;
    PrinterManager* m_printerManager = nullptr;
    QueueDocument* m_document = nullptr;
    std::int32_t m_copies = 1;

    // The download under way (or ended, kept until the next one: it is never destroyed from
    // inside its own callbacks), its document (which may be gone by the time it ends: it is only
    // compared until found in its printer's queue), that document's printer and queue file.
    std::unique_ptr<HTMLFileConnection> m_download;
    QueueDocument* m_downloadDocument = nullptr;
    UString m_downloadPrinter;
    UString m_downloadQueueFile;
    std::unique_ptr<QTemporaryDir> m_downloadJob;
};

} // namespace pelrano
