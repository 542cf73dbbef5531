#pragma once

#include <cstdint>
#include <vector>

#include "core/text/ustring.h"
#include "net/http/c_mime_header.h"

namespace pelrano {

class CMIMEMessage;
class DataBuffer;
class DataSource;
class RelayPayloadCodec;

// Relay mails: the mails that the server and the apps leave in the relay mail account. A relay
// mail has the automated subject (its value begins with kRelaySubject) and the relay fields:
//
//     X-Pelrano-ID    the server's relay number, decimal
//     X-Pelrano-Type  "printerList" (the server's printer list of one invitation) or "job"
//                     (print requests of an app)
//     X-Pelrano-JID   the invitation number, decimal; never empty in a relay mail
//     X-Pelrano-Name  printer-list mails only: the server name shown to the apps
//
// Field names match in any case; values are compared exactly as the header stores them (after
// the colon less one space). Both kinds carry a "printers.info" attachment whose body is relay
// payload text (relay_payload.h), never decoded as standard Base64; a job mail's further
// attachments are the documents, the n-th for the n-th print request.
//
// Everything here works on the mail it is given, keeps no state and runs on the loop's thread.

inline constexpr char kRelaySubject[] = "Pelrano automated email";
inline constexpr char kRelayPayloadFileName[] = "printers.info";
inline constexpr char kRelayKindPrinterList[] = "printerList";
inline constexpr char kRelayKindJob[] = "job";
// Bounds of a job mail: the "printers.info" text and the number of print requests in it.
inline constexpr std::int64_t kMaxRelayPayloadBytes = std::int64_t{16} << 20;
inline constexpr std::size_t kMaxRelayEnvelopes = 1000;

// What a mail is to the relay, by its header alone.
enum class RelayMailKind {
    NotRelay,    // no automated subject or no invitation number: left alone
    OtherServer, // a relay mail of another server: left alone
    PrinterList, // this server's printer list
    Job,         // a job for this server
    UnknownType, // this server's, of another type: left alone
    Refused,     // a relay field holds CR, LF or NUL: left alone, worth a log line
};

// The head of one mail, read for its relay fields.
class RelayMailHeader {
public:
    // Parses the raw header text (CMIMEHeader::parseMail; a head past its limits raises
    // AppException kErrInvalidHeader).
    explicit RelayMailHeader(DataSource& rawHeader);
    explicit RelayMailHeader(const CMIMEHeader& header) : m_header(header) {}

    // The raw value of the first field of that name (any case); an empty text when absent.
    const UString& fieldValue(const char* name) const;
    const UString& invitationText() const { return fieldValue("X-Pelrano-JID"); }
    const UString& relayNumberText() const { return fieldValue("X-Pelrano-ID"); }
    const UString& typeText() const { return fieldValue("X-Pelrano-Type"); }
    // The ID read as a decimal number: leading white space, an optional sign, digits; text
    // after the digits is ignored, no digits read as 0; values past 32 bits saturate.
    std::int64_t relayNumber() const;

    // A non-empty invitation number and a Subject beginning with kRelaySubject (compared
    // exactly; an encoded-word subject does not match).
    bool isAutomatedMail() const;
    RelayMailKind classify(std::int32_t ownRelayNumber) const;

private:
    CMIMEHeader m_header;
};

// The "printers.info" leaf of a mail, depth first in part order (the first of several), or
// null. The name is compared exactly; a part counts when its header makes it an attachment
// (a direct child of multipart/alternative passing that fact on).
const CMIMEMessage* findRelayPayloadPart(const CMIMEMessage& part, bool parentAlternative = false);
// The n-th (from 1) attachment leaf, depth first, that is not named exactly "printers.info";
// null when there are fewer.
const CMIMEMessage* findRelayDocumentPart(const CMIMEMessage& mail, std::int32_t n);

// Deciphers a job mail's "printers.info" body into `plain`. AppException kErrInvalidFormat
// "Invalid format" without the part, kErrInvalidFormat "Relay payload too large" past
// kMaxRelayPayloadBytes (checked before anything is deciphered); a payload that does not decipher
// raises the framework failure EBADMSG (relay_payload.h).
void decipherRelayPayload(DataBuffer& plain, const CMIMEMessage& mail, const RelayPayloadCodec& codec);

// The print-request envelopes of a deciphered job: each up to and including its "</header>",
// as [offset, length) of `plain`; text after the last one is ignored. More than
// kMaxRelayEnvelopes raise AppException kErrInvalidFormat "Too many requests".
struct RelayEnvelopeSpan {
    std::int64_t offset = 0;
    std::int64_t length = 0;
};
std::vector<RelayEnvelopeSpan> splitRelayEnvelopes(DataSource& plain);

// Fills a new, empty message as an automated relay mail: Subject, To and From (the relay
// address), Date (local time), Message-ID (for the address's domain: the text after its first
// "@", the whole address without one), User-Agent, Mime-version, the three relay fields, a
// multipart/mixed Content-Type, and the text part. Raises AppException kErrInvalidFormat "Relay
// header value refused" when the address or a number text holds CR, LF or NUL (it would start a
// new field).
void buildAutomatedMail(CMIMEMessage& message, const UString& relayAddress, const UString& relayNumberText,
                        const UString& invitationText, bool printerList);
// A whole printer-list mail: buildAutomatedMail, then X-Pelrano-Name (the server name, refused
// as above) and the "printers.info" attachment holding the payload text as it is.
void buildPrinterListMail(CMIMEMessage& message, const UString& relayAddress, std::int32_t relayNumber,
                          std::int32_t invitationNumber, const UString& serverName, DataBuffer& payloadText);

// The text part's body: two lines joined by CR LF, no line end after the second.
extern const char kRelayMailText[];

} // namespace pelrano
