#pragma once

#include <cstdint>
#include <vector>

#include "server/wire/request_envelope.h"
#include "server/wire/response_envelope.h"
#include "settings/format_attributes.h"

namespace pelrano {

// The request "printerList": the header only; the server reads nothing of it.
class PrinterListRequest : public RequestEnvelope {
public:
    PrinterListRequest() : RequestEnvelope("printerList") {}
    ~PrinterListRequest() override = default;
};

// One printer of a printer list: its name (compared exactly) and its flag word as the server
// fills it (0x2 needs authentication, 0x4 the app may save the password; other bits carried
// unchanged).
struct PrinterTransfer {
    UString name;
    std::int32_t attr = 0;
};

// The answer "printerList": the printers with their flag words, the server's name, the print
// options per document format and the file types printed through associated applications.
//
// Written after the header: "printers" holding one "printer" per entry (also when empty);
// "printerAttrs" holding, per entry whose word is not 0, a "printerAttr" with "name" and
// "attr" (signed decimal) (also when empty); "serverName" (also when empty); the format
// elements (format_elements.h); one "exdt" per file type.
//
// Reading acts by element name alone: "printer" and "name" add a printer not listed yet
// ("name" also selects it), "attr" sets the selected printer's word (no digits: 0; before any
// "name": ignored), "serverName" and "exdt" fill their members; format elements as
// format_elements.h says (kErrUnknownTag out of place).
class PrinterListResponse : public SuccessResponse {
public:
    PrinterListResponse() : SuccessResponse("printerList") {}
    ~PrinterListResponse() override = default;

    void writeElements(DataSource& out, const PeerFlags& peer) override;
    bool readElement(const UString& name, const UString& text) override;
    void startElement(const UString& name, const UString& tag) override;

    // The first entry of exactly that name, or null; owned by the response.
    PrinterTransfer* findPrinter(const UString& name);
    // Appends an entry, without a duplicate check.
    void addPrinter(const UString& name, std::int32_t attr);
    const std::vector<PrinterTransfer>& getPrinters() const { return m_printers; }
    std::vector<UString>& getExtraTypes() { return m_extraTypes; }
    // Replaces the format lists by copies of the given ones.
    void setFormatAttributes(const FormatAttributesList& list);
    const FormatAttributesList& getFormatAttributes() const { return m_formatAttributes; }

    // The server's name as sent ("serverName").
    UString serverName;

private:
    std::vector<PrinterTransfer> m_printers;
    FormatAttributesList m_formatAttributes;
    std::vector<UString> m_extraTypes;
    UString m_currentPrinterName;
};

} // namespace pelrano
