#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/lists/key_value_list.h"
#include "core/search/searchable_object.h"
#include "core/text/string_list.h"
#include "core/text/ustring.h"

namespace pelrano {

class CMIMEHeader;
class CMIMEMessage;
class DataSource;
class EmailPart;

// What is known of one received mail: the main head fields (decoded where people read them, raw
// where they identify), four dates (absolute time), flags, the importance, how much of the mail
// filled it, its leaf body parts in depth-first order and the names of the attachments the HTML
// body does not show. Made, filled once, read and destroyed within one rendering; one thread.
class EmailSummary : public SearchableObject {
public:
    static constexpr std::uint16_t kClassCode = 103;

    static constexpr std::uint32_t kHasAttachments = 0x1;        // attachments the HTML body does not show
    static constexpr std::uint32_t kReturnReceipt = 0x8000;      // non-empty X-ReturnReceiptIndex
    static constexpr std::uint32_t kMultipartBoundary = 0x10000; // multipart (not alternative) with boundary

    static constexpr std::uint8_t kLevelNone = 0;
    static constexpr std::uint8_t kLevelHeader = 1;
    static constexpr std::uint8_t kLevelMessage = 3;

    EmailSummary();
    EmailSummary(const EmailSummary&) = delete;
    EmailSummary& operator=(const EmailSummary&) = delete;
    ~EmailSummary() override;

    void write(DataStream& stream) const override;
    void read(DataStream& stream) override;
    std::uint16_t classCode() const override { return kClassCode; }
    // A summary matches no search condition.
    bool matches(SearchField& criterion, SearchContext& context) override;

    // --- Filling ---------------------------------------------------------------------------
    // Empty data only sets the content level. Without a parsed message the data is parsed here.
    void readMIMEMessage(DataSource& data, std::uint8_t level, CMIMEMessage* parsed);
    // Level, head fields, parts, then the attachments the HTML body does not show (flag 0x1,
    // attachmentNames). A second fill keeps addedDate, properties and flag bits 0x8000, 0x10000.
    // Parts nested too deep for the parser stay one part each; the fill logs how many.
    void fillFromMessage(CMIMEMessage& message, std::uint8_t level);
    // The head-derived fields only; properties "tzMins" and "ip" are added when missing.
    void parseHeader(const CMIMEHeader& header);
    void readDates(const CMIMEHeader& header);
    // An empty messageId becomes "<" date-with-2-decimals serial ">", unique in the process.
    void ensureMessageId();
    // Appends the leaves below message (depth-first); returns the new part of a leaf, else null.
    EmailPart* collectParts(const CMIMEMessage& message, bool parentIsAlternative, bool parentIsMixed);
    // Marks the new part and every earlier part of the same bare type (before any ";",
    // blanks and case ignored) as body fragments, attachments left out on both sides. The
    // earlier parts are those collectParts appended since the fill began, looked up by type, so
    // a fill of any number of parts takes time linear in their count.
    void markBodyFragments(EmailPart& part);

    // --- Look-ups (parts stay owned by the summary) ---------------------------------------
    EmailPart* getBodyPart(bool preferHTML);
    // The first body fragment of the type, else the candidate with the longest data (the first
    // of equal ones); attachments only with includeAttachments.
    EmailPart* findPartOfType(const char* type, bool includeAttachments);
    bool hasImageAttachment() const;
    EmailPart* findAttachmentByName(const UString& name) const;
    EmailPart* findAttachmentByContentId(const UString& id) const;
    EmailPart* findAttachmentByContentLocation(const UString& location) const;
    // The received (else sent) date formatted, cached by format until the local day changes;
    // an empty result is never cached.
    UString& getDateText(UString& out, std::int32_t withDateAndTime, std::int32_t formatBits);

    void setFlag(std::uint32_t mask, bool on);
    void setContentLevel(std::uint8_t level) { contentLevel = level; }
    bool testFlag(std::uint32_t mask) const { return (flags & mask) != 0; }

    std::vector<std::unique_ptr<EmailPart>> parts;
    std::uint32_t flags = 0;
    UString bccText;
    std::uint8_t contentLevel = kLevelNone;
    double sentDate = 0;
    double receivedDate = 0;
    double deferredDate = 0;
    double addedDate = 0;
    UString to, cc, bcc, from;
    UString subject;
    UString returnPath, messageId, universalId, inReplyTo, references;
    UString replyTo, listUnsubscribe, precedence;
    StringList attachmentNames;
    std::uint8_t importance = 0;
    KeyValueList dateTextCache;
    double dateTextCacheDay = 0;
    KeyValueList properties;

private:
    EmailPart* findAttachmentByField(const char* field, const UString& value) const;

    // The bare types of the fill's parts so far that are no attachments, each with its parts
    // that are not yet marked as body fragments.
    std::unordered_map<std::string, std::vector<EmailPart*>> m_partsByType;
    std::int32_t m_depthCuts = 0; // leaves of the last fill that the parser kept unsplit
};

} // namespace pelrano
