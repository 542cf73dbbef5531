#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/lists/key_value_list.h"
#include "server/client/printer_info.h"
#include "server/wire/printer_list_envelopes.h"
#include "settings/format_attributes.h"
#include "settings/network_server.h"

namespace pelrano {

// The options that apply to one printer of a remote server, gathered from its format entries
// (PrinterServer::getSelectedOptions): each the value of the first non-empty option of that
// name, empty when none was found.
struct FormatSelectedOptions {
    UString printerName;
    UString paperSize;
    UString margins;
    UString orientation;
    UString imageSize;
    UString contactLayout;
    UString imageGreyscale;
    UString imageInverted;
    UString duplex;
    UString printerTray;
    UString footerTimestamp;
    UString pagesPerPageColumns;
    UString pagesPerPageRows;
};

// The display name of a document format word, compared exactly ("TEXT", "JPEG", "HTML",
// "HTMLDOC", "CONT", "URL", "WIMG", "DOC", "CAL", "EVENT", "REMINDERS"), in the current
// language; empty for any other word. A word with a display name is a document format.
UString formatDisplayName(const UString& formatWord);

// A remote server that speaks the envelope protocol, as the client side describes it: the
// NetworkServer part (kind, address, port, path = the server's name, token = its password)
// and what its replies told: its printers, the print options it offers per document format
// and per printer (each option keeping a value once it had one, across replies), the chosen
// printer ("*" in the selections), a status and a print quality.
//
// Abstract: each kind of server supplies clone and getQuality. None of the fields here is
// stored; the kind decides its record. Names are compared exactly, case-sensitively. Main
// thread; a plain value owned by whoever made it.
class PrinterServer : public NetworkServer {
public:
    // Most selections kept after setDefaultEntry.
    static constexpr std::size_t kMaxSelections = 50;

    // An empty name makes the address the path; the options (may be null) are copied.
    PrinterServer(std::uint8_t kind, const UString& address, std::uint16_t port, const UString& name,
                  const KeyValueList* serverOptions);
    // The NetworkServer part, then copyFrom and applyAllSelectedOptions.
    PrinterServer(const PrinterServer& other);
    PrinterServer& operator=(const PrinterServer&) = delete;
    ~PrinterServer() override;

    virtual std::unique_ptr<PrinterServer> clone() const = 0;
    // 0 best, 1 medium, 2 basic.
    virtual std::uint8_t getQuality() const = 0;
    // getQuality x 10 + 5.
    std::int32_t getQualityRank() const;
    // The current language's text of the quality; empty for a value above 2.
    UString getQualityText() const;

    bool isMarked() const { return m_marked; }
    void setMarked(bool on) { m_marked = on; }
    bool anyPrinterFlagged() const;
    bool anyPrinterUnflagged() const;

    void setStatus(const UString& message, std::int32_t code, const UString& detail);
    const UString& getStatusMessage() const { return m_statusMessage; }
    std::int32_t getStatusCode() const { return m_statusCode; }
    const UString& getStatusDetail() const { return m_statusDetail; }
    bool hasStatus() const { return m_statusCode != 0 || !m_statusMessage.isEmpty(); }
    // Code 0 and the message equal to the current language's "PRINTER_STATUS_OK".
    bool isStatusOK() const;

    // Takes a newer description of the same server: each own printer found there by name
    // gives it the later last-used time and this printer's flags (the other is changed); then
    // copyFrom, the own chosen printer again, and the other's path.
    void updateFrom(PrinterServer& other);
    // A copy of the other's printer-server part: status, mark, selections, server options,
    // printers (without credentials) and format entries. The NetworkServer part stays.
    void copyFrom(const PrinterServer& other);

    void setServerOptions(const KeyValueList* options);
    const KeyValueList& getServerOptions() const { return m_serverOptions; }
    // out := the option's value (empty when absent); true when not empty.
    bool getServerOption(UString& out, const char* key) const;

    // --- Print options (printer_server_options.cpp) ----------------------------------------
    // Rebuilds the format entries from a reply's list (only read): the reply's entries in
    // order, less the tray option of document formats and less entries left without options;
    // every option whose previous value was not empty keeps that value.
    virtual void buildFormatAttributes(const FormatAttributesList& reply);
    const FormatAttributesList& getFormatAttributes() const { return m_formatAttributes; }
    FormatAttributes* findFormatAttributes(const UString& name) const;
    void removeFormatAttributes(const UString& name);
    FormatAttribute* findPrinterAttribute(const UString& entryName, const UString& attributeName) const;
    // The entry named by a printer's display name: -1 the current printer, else the printer at
    // the index; null for another index, no printer or no such entry.
    FormatAttributes* getPrinterFormatAttributes(std::int32_t index);
    void getSelectedOptions(FormatSelectedOptions& out, const PrinterInfo& printer) const;
    // The printer's gathered options handed to handleSelectedOptions; its answer.
    bool applySelectedOptions(PrinterInfo& printer);
    // The hook that receives a printer's options; nothing here (false).
    virtual bool handleSelectedOptions(PrinterInfo& printer, const FormatSelectedOptions& options);
    void applyAllSelectedOptions();

    // --- Printers ----------------------------------------------------------------------------
    // "*" := value (an empty value removes it), set last; then the oldest selections go until
    // kMaxSelections remain.
    void setDefaultEntry(const UString& value);
    // The value of "*"; empty when none.
    const UString& getDefaultEntry() const;
    KeyValueList& selections() { return m_selections; }
    PrinterInfo* findPrinterByName(const UString& name) const;
    PrinterInfo* findPrinterByDisplayName(const UString& text) const;
    // The printer "*" names; else the first; null without printers.
    PrinterInfo* getCurrentPrinter() const;
    // Raises the list's index error (kErrListIndex) outside the list.
    PrinterInfo& getPrinter(std::int32_t index) const;
    UString getPrinterDisplayName(std::int32_t index) const;
    UString getCurrentPrinterDisplayName() const;
    std::int32_t getPrinterCount() const { return static_cast<std::int32_t>(m_printers.size()); }
    // Brings the printers in line with a reply's list: printers still listed keep their record
    // and place (bits 0x2 and 0x4 taken from the entry), new ones are appended in the reply's
    // order, the others are deleted. A name listed twice gives two records.
    void mergePrinterList(const std::vector<PrinterTransfer>& incoming);
    // mergePrinterList with each name and flag word 0.
    void mergePrinterNames(const std::vector<UString>& names);
    bool containsPrinter(const PrinterInfo& printer) const;
    // Appends a new record, then applySelectedOptions for it.
    PrinterInfo& addPrinter(const UString& name);
    void removePrinter(const UString& name);
    void clearPrinters() { m_printers.clear(); }

protected:
    // The printers, for the kinds' records.
    std::vector<std::unique_ptr<PrinterInfo>>& printers() { return m_printers; }
    FormatAttributesList& formatAttributes() { return m_formatAttributes; }

private:
    std::vector<std::unique_ptr<PrinterInfo>> m_printers;
    FormatAttributesList m_formatAttributes;
    KeyValueList m_selections;
    KeyValueList m_serverOptions;
    UString m_statusMessage;
    std::int32_t m_statusCode = 0;
    UString m_statusDetail;
    bool m_marked = false;
};

} // namespace pelrano
