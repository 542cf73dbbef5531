#pragma once

#include <cstdint>
#include <string>

#include "core/text/list.h"
#include "server/wire/request_envelope.h"
#include "server/wire/response_envelope.h"

namespace pelrano {

// One print option a client chose among those its printer list offered: the option's name
// ("formatAttrName") and the chosen value as text ("formatAttrOption").
struct PrintAttribute {
    PrintAttribute() = default;
    PrintAttribute(const UString& attributeName, const UString& attributeOption)
        : name(attributeName), option(attributeOption)
    {
    }
    virtual ~PrintAttribute() = default;

    UString name;
    UString option;
};

// The request "print": one document for one printer. The document's bytes are the body; the
// elements name the printer, the copies, the format code, the file name and the chosen print
// options. "did" ties requests of one batch into one document whose parts are ordered by
// "pnx" (0 heads the group). The same object describes the job everywhere after reception:
// the print queue's document derives from it and keeps exactly these elements in its file.
//
// Elements after the request envelope's, in order: "printer", "copies" (always), "format",
// "did" and "pnx" (each only when not 0), "filename" (the encoded-text form, always), then
// one "formatAttr" per option holding "formatAttrName" and "formatAttrOption" (both always).
class PrintRequest : public RequestEnvelope {
public:
    PrintRequest() : PrintRequest("print") {}
    explicit PrintRequest(const char* type);
    ~PrintRequest() override = default;

    // The request envelope part (not the password), the print fields, then a copy of each
    // of the other's options appended after those this request already holds. Fields of
    // another kind of envelope are not touched.
    void copyFrom(EnvelopeCore& other) override;
    // False for envelope version 0 (nothing logged). Otherwise false, after logging
    // "PR: printerName empty", "PR: copies not a plain decimal" or else "PR: copies <= 0", and
    // "PR: format empty" for each that holds, when the printer name or the format is empty, the
    // "copies" text was not plain decimal digits or copies is below 1.
    bool isValid() const override;
    void writeElements(DataSource& out, const PeerFlags& peer) override;
    // "formatAttrName"/"formatAttrOption" fill the last option started ("formatAttr"); with
    // none started they raise kErrUnknownTag with the translated "ERR_UNKNOWN_TAG". "copies"
    // takes plain decimal digits only (no sign, blank, exponent or other character; a count past
    // the 32-bit range reads as its largest value), anything else makes the request invalid;
    // "did" and "pnx" take the text's leading number (keeping its low 16 bits);
    // "filename" is decoded from the encoded-text form, and a text that decodes to nothing
    // becomes "Untitled". Other names go to RequestEnvelope.
    bool readElement(const UString& name, const UString& text) override;
    // "formatAttr" starts a new, empty option; "copies" leaves no count until its text is read
    // (an empty element is not plain decimal digits either).
    void startElement(const UString& name, const UString& tag) override;

    // Empties `out`, then copies the option of the first print option named exactly `name`.
    // True when one was found and its option is not empty.
    bool getFormatAttribute(UString& out, const char* name) const;
    void addFormatAttribute(const UString& name, const UString& option);
    const List<PrintAttribute>& getFormatAttributes() const { return m_formatAttributes; }

    virtual const UString& getPrinterName() const { return m_printerName; }
    virtual void setPrinterName(const UString& name) { m_printerName = name; }
    virtual const UString& getFilename() const { return m_filename; }
    virtual void setFilename(const UString& name) { m_filename = name; }
    virtual const UString& getFormat() const { return m_format; }
    virtual void setFormat(const UString& format) { m_format = format; }
    virtual std::int32_t getCopies() const { return m_copies; }
    virtual void setCopies(std::int32_t copies)
    {
        m_copies = copies;
        m_copiesMalformed = false;
    }
    virtual std::int16_t getDid() const { return m_did; }
    virtual void setDid(std::int16_t did) { m_did = did; }
    virtual std::int16_t getPnx() const { return m_pnx; }
    virtual void setPnx(std::int16_t pnx) { m_pnx = pnx; }

    // The address of the app that sent it, as peers are counted (peerAddressGroup); empty for a
    // document of a relay or a mail, and for one read back from its queue file: memory only,
    // never written, so a queue file keeps its form. Copied by copyFrom.
    std::string senderGroup;

private:
    UString m_printerName;
    std::int32_t m_copies = 1;
    // The last "copies" text read was not plain decimal digits.
    bool m_copiesMalformed = false;
    std::int16_t m_did = 0;
    std::int16_t m_pnx = 0;
    UString m_filename;
    UString m_format;
    List<PrintAttribute> m_formatAttributes{true, 10};
};

// The order of the parts of one document: 0 for equal "pnx", -1 when the first's is smaller,
// else 1.
int comparePrintRequestParts(const PrintRequest& first, const PrintRequest& second);

// An envelope of the authorisation exchange: Base's elements and then "batch", which holds a
// connection's batch number in decimal, written in the encoded-text form and taken back as it
// stands (no decoding).
template <class Base> class BatchEnvelope : public Base {
public:
    using Base::Base;

    void writeElements(DataSource& out, const PeerFlags& peer) override
    {
        Base::writeElements(out, peer);
        Base::writeBase64Element(out, "batch", m_batch, peer);
    }
    bool readElement(const UString& name, const UString& text) override
    {
        if (name != "batch")
            return Base::readElement(name, text);
        m_batch = text;
        return true;
    }
    const UString& getBatch() const { return m_batch; }
    void setBatch(const UString& batch) { m_batch = batch; }
    void setBatch(std::int32_t batch)
    {
        m_batch.clear();
        m_batch += batch;
    }

private:
    UString m_batch;
};

// The answer to a print request whose printer authorisation failed, for a peer that announced
// "A".
class PrintAuthNeededResponse : public BatchEnvelope<ResponseEnvelope> {
public:
    PrintAuthNeededResponse() : BatchEnvelope("npAuth") {}
};

// The request "pAuth": the credentials again, for the documents of a batch waiting for their
// printer authorisation.
class PrintAuthRequest : public BatchEnvelope<RequestEnvelope> {
public:
    PrintAuthRequest() : BatchEnvelope("pAuth") {}
};

// Raises AppException kErrInvalidHeader (106, the translated "ERR_INVALID_HEADER") when the
// print asks for more copies than `most` (the "copies" server limit): such a request is refused
// whole, so that the count a print was accepted with is the count that reaches the printer and
// its log.
void checkCopies(const PrintRequest& request, std::int32_t most);

} // namespace pelrano
