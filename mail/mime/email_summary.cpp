/*
 * Builds the summary of a received mail and answers questions about its parts. readMIMEMessage
 * leads to fillFromMessage, which reads the header, flattens the part tree with collectParts and
 * then works out the attachments, for which the part list must be complete. While parts are
 * collected, m_partsByType remembers earlier parts by type so that pieces of a split body can be
 * marked. The find methods return pointers into parts, which end with the next fill or read.
 */
#include "mail/mime/email_summary.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "core/bytes/data_source.h"
#include "core/streams/data_stream.h"
#include "core/system/system_utils.h"
#include "core/text/app_hooks.h"
#include "core/text/c_numbers.h"
#include "core/time/date_time.h"
#include "mail/mime/email_part.h"
#include "mail/mime/html_part_references.h"
#include "mail/mime/mime_message.h"
#include "net/http/c_mime_header.h"
#include "settings/email_account_info.h"

namespace pelrano {

namespace {

// Tells made-up Message-IDs of live summaries apart across threads.
std::atomic<std::uint64_t> gSummarySerial{0};

// A part's Content-Type up to its first ";" (unless the text starts with it), without the
// blanks around it and in lower case; empty when the part names no type.
std::string bareTypeKey(const EmailPart& part)
{
    std::string type = utf8Of(part.getHeader().getContentType());
    const std::size_t semicolon = type.find(';');
    if (semicolon != std::string::npos && semicolon > 0)
        type.resize(semicolon);
    const std::size_t first = type.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    // " Text/HTML ; charset=x" is cut at the semicolon, trimmed here and lowered below to
    // "text/html", so that types compare equal whatever their spelling. Only ASCII letters are
    // lowered, independent of the locale.
    type = type.substr(first, type.find_last_not_of(" \t") + 1 - first);
    for (char& c : type) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return type;
}

void assignKey(UString& target, const UString& value)
{
    // Key mode is off during the assignment and on afterwards, so the target ends in key mode
    // whatever state it came in.
    target.leaveKeyMode();
    target = value;
    target.setKeyMode(true);
}

} // namespace

EmailSummary::EmailSummary()
{
    // These three stay in key mode for the summary's life: assignKey and read switch it on again
    // after they put in new text.
    messageId.setKeyMode(true);
    inReplyTo.setKeyMode(true);
    references.setKeyMode(true);
}

EmailSummary::~EmailSummary() = default;

bool EmailSummary::matches(SearchField& /*criterion*/, SearchContext& /*context*/)
{
    return false;
}

void EmailSummary::write(DataStream& stream) const
{
    // The stream holds values without names, so this order is the format and read must follow it
    // field by field. The date text cache is not written; getDateText fills it again on demand.
    stream.writeUInt32(flags);
    stream.writeUInt8(contentLevel);
    stream.writeUInt8(importance);
    for (double date : {sentDate, receivedDate, deferredDate, addedDate})
        stream.writeDouble(date);
    for (const UString* text :
         {&bccText, &to, &cc, &bcc, &from, &subject, &returnPath, &messageId, &universalId, &inReplyTo,
          &references, &replyTo, &listUnsubscribe, &precedence})
        stream.writeString(*text);
    stream.writeStringList(attachmentNames);
    stream.writeKeyValueList(properties);
    stream.writeInt32(static_cast<std::int32_t>(parts.size()));
    for (const std::unique_ptr<EmailPart>& part : parts)
        part->write(stream);
}

void EmailSummary::read(DataStream& stream)
{
    stream.readUInt32(&flags);
    stream.readUInt8(&contentLevel);
    stream.readUInt8(&importance);
    for (double* date : {&sentDate, &receivedDate, &deferredDate, &addedDate})
        stream.readDouble(date);
    for (UString* text : {&bccText, &to, &cc, &bcc, &from, &subject, &returnPath, &messageId, &universalId,
                          &inReplyTo, &references, &replyTo, &listUnsubscribe, &precedence})
        stream.readString(text);
    for (UString* key : {&messageId, &inReplyTo, &references})
        key->setKeyMode(true);
    // The lists are emptied before reading, so a summary that was in use keeps nothing of its
    // former mail.
    attachmentNames.deleteAll();
    stream.readStringList(attachmentNames);
    properties.deleteAll();
    stream.readKeyValueList(properties);
    std::int32_t count = 0;
    stream.readInt32(&count);
    // Deletes the former parts, and with them the targets of pointers handed out earlier. A count
    // of 0 or below leaves the list empty.
    parts.clear();
    // Each part read takes its bytes or raises, so a false count ends at the stream's end.
    for (std::int32_t i = 0; i < count; ++i)
        parts.emplace_back(std::make_unique<EmailPart>())->read(stream);
}

void EmailSummary::readMIMEMessage(DataSource& data, std::uint8_t level, CMIMEMessage* parsed)
{
    // Without data just the level is recorded; the fields and parts of an earlier fill stay as
    // they are.
    if (data.isEmpty()) {
        contentLevel = level;
        return;
    }
    if (parsed != nullptr) {
        fillFromMessage(*parsed, level);
        return;
    }
    // The message ends with this call. The parts survive it because EmailPart holds copies.
    CMIMEMessage message(data);
    fillFromMessage(message, level);
}

void EmailSummary::fillFromMessage(CMIMEMessage& message, std::uint8_t level)
{
    // Set before parseHeader, which raises kLevelNone to kLevelHeader.
    contentLevel = level;
    parts.clear();
    // The map holds plain pointers to the parts just deleted, so it must be emptied along with
    // them.
    m_partsByType.clear();
    // The header is read before the parts so that the log line below can name the mail by its
    // Message-ID.
    parseHeader(message.getHeader());
    m_depthCuts = 0;
    collectParts(message, false, false);
    m_partsByType.clear();
    if (m_depthCuts > 0) {
        std::string line = "Mail " + utf8Of(messageId) + ": " + std::to_string(m_depthCuts) +
                           " part(s) nested deeper than " + std::to_string(CMIMEMessage::kMaxDepth) +
                           " levels kept unsplit";
        logCoreLine(line);
    }
    // Must run before the loop, which leaves out attachments marked kInBody. If a mail has a PDF
    // and a logo, both flagged as attachments, and the HTML shows the logo, only the PDF is
    // listed.
    markAttachmentsShownInHTML(parts);
    setFlag(kHasAttachments, false);
    attachmentNames.deleteAll();
    for (const std::unique_ptr<EmailPart>& part : parts) {
        if (part->testFlag(EmailPart::kAttachment) && !part->testFlag(EmailPart::kInBody)) {
            setFlag(kHasAttachments, true);
            attachmentNames.append(new UString(part->getName()));
        }
    }
}

void EmailSummary::parseHeader(const CMIMEHeader& header)
{
    if (contentLevel == kLevelNone)
        contentLevel = kLevelHeader;
    // 0 means not set yet; a later fill keeps the first time.
    if (addedDate == 0)
        addedDate = currentAbsoluteTime();

    struct FieldTarget {
        UString* target;
        const char* name;
        bool decode;
    };
    // bcc and bccText are both filled from the Bcc field. The last column is handed to
    // getDecodedField as its decode argument.
    const FieldTarget fields[] = {
        {&to, "To", true},
        {&cc, "Cc", true},
        {&bcc, "Bcc", true},
        {&bccText, "Bcc", true},
        {&from, "From", true},
        {&subject, "Subject", true},
        {&returnPath, "Return-Path", false},
        {&universalId, "X-Universally-Unique-Identifier", false},
        {&replyTo, "Reply-To", true},
        {&listUnsubscribe, "List-Unsubscribe", true},
        {&precedence, "Precedence", true},
    };
    for (const FieldTarget& field : fields)
        header.getDecodedField(*field.target, field.name, field.decode);
    const FieldTarget keys[] = {
        {&messageId, "Message-ID", false},
        {&inReplyTo, "In-Reply-To", false},
        {&references, "References", false},
    };
    UString value;
    for (const FieldTarget& key : keys)
        assignKey(*key.target, header.getDecodedField(value, key.name, false));

    if (!header.getDecodedField(value, "X-ReturnReceiptIndex", false).isEmpty())
        setFlag(kReturnReceipt, true);
    // Filled once. When the Date field gives no zone, an empty text is stored, so that contains()
    // is true next time and the header is not asked again.
    if (!properties.contains("tzMins")) {
        std::int32_t zoneMinutes = 0;
        if (header.getFieldTimeZone(zoneMinutes, "Date"))
            properties.put("tzMins", zoneMinutes);
        else
            properties.put("tzMins", "");
    }
    if (!properties.contains("ip")) {
        UString address;
        header.getSenderAddress(address);
        properties.put("ip", address);
    }
    if (header.hasMultipartBoundary() && !header.isMultipartAlternative())
        setFlag(kMultipartBoundary, true);
    importance = header.getPriority();
    // The cached texts were made from the former dates, which readDates is about to replace; the
    // cache key does not include the date.
    dateTextCache.deleteAll();
    readDates(header);
    deferredDate = 0;
    header.getFieldDate(deferredDate, "Deferred-Delivery");
    // Has to come after readDates, because a made-up ID uses receivedDate.
    ensureMessageId();
}

void EmailSummary::readDates(const CMIMEHeader& header)
{
    // Each date stands in for the other when one is missing: a mail with only a Date field gets
    // that time for both, and one without a Date field takes the received time as sent. With
    // neither, both stay 0.
    receivedDate = 0;
    header.getReceivedDate(receivedDate);
    sentDate = 0;
    if (header.getFieldDate(sentDate, "Date")) {
        if (receivedDate == 0)
            receivedDate = sentDate;
    } else {
        sentDate = receivedDate;
    }
}

void EmailSummary::ensureMessageId()
{
    if (!messageId.isEmpty())
        return;
    // The serial keeps two mails of the same time apart; the time keeps IDs of different runs
    // apart, since the serial starts again at 0 with the process. A mail without a Message-ID gets
    // a new one on each fill.
    const double time = receivedDate != 0 ? receivedDate : currentAbsoluteTime();
    const std::string text = "<" + writeCNumber(time, 2) + std::to_string(++gSummarySerial) + ">";
    assignKey(messageId, UString(text.c_str()));
}

EmailPart* EmailSummary::collectParts(const CMIMEMessage& message, bool parentIsAlternative,
                                      bool parentIsMixed)
{
    // Walks the tree depth first, so parts ends up in mail order. A node with sub-parts adds no
    // entry itself and returns null; it only tells its children what kind of container they are
    // in.
    if (!message.getParts().empty()) {
        const bool alternative = message.getHeader().isMultipartAlternative();
        const bool mixed = message.getHeader().isMultipartMixed();
        for (const std::unique_ptr<CMIMEMessage>& child : message.getParts())
            collectParts(*child, alternative, mixed);
        return nullptr;
    }
    if (message.isDepthCut())
        ++m_depthCuts;
    // parts owns each part through a unique_ptr, so this pointer and those in m_partsByType stay
    // valid while the vector grows.
    EmailPart* part = parts.emplace_back(std::make_unique<EmailPart>(message, parentIsAlternative)).get();
    // Runs before the part enters the map, so a part cannot take itself for an earlier one. In a
    // multipart/mixed of text A, image, text B, nothing happens at A; B then marks both A and
    // itself.
    if (parentIsAlternative || parentIsMixed)
        markBodyFragments(*part);
    if (!part->testFlag(EmailPart::kAttachment)) {
        // Every part that is no attachment is an earlier part to the ones that follow.
        const std::string key = bareTypeKey(*part);
        if (!key.empty()) {
            // operator[] creates the entry even when the part is already marked. The entry's
            // existence, not its content, tells markBodyFragments that the type has occurred: a
            // third text part finds an empty list and is still marked.
            std::vector<EmailPart*>& unmarked = m_partsByType[key];
            if (!part->testFlag(EmailPart::kBodyFragment))
                unmarked.push_back(part);
        }
    }
    return part;
}

void EmailSummary::markBodyFragments(EmailPart& part)
{
    if (part.testFlag(EmailPart::kAttachment))
        return;
    const std::string key = bareTypeKey(part);
    if (key.empty())
        return; // a part without a type shares it with none
    const auto same = m_partsByType.find(key);
    if (same == m_partsByType.end())
        return;
    // Each earlier part is marked once and then leaves the list, so the marks of a whole fill
    // cost one step per part.
    for (EmailPart* other : same->second)
        other->setFlag(EmailPart::kBodyFragment, true);
    same->second.clear();
    part.setFlag(EmailPart::kBodyFragment, true);
}

EmailPart* EmailSummary::getBodyPart(bool preferHTML)
{
    // HTML is tried only on request, then plain text, and last a sole part of whatever type if it
    // is no attachment. So a mail with just an HTML part yields it even when plain text was
    // wanted. Null is possible and has to be handled.
    if (preferHTML) {
        if (EmailPart* html = findPartOfType("text/html", false))
            return html;
    }
    if (EmailPart* plain = findPartOfType("text/plain", false))
        return plain;
    if (parts.size() == 1 && !parts.front()->testFlag(EmailPart::kAttachment))
        return parts.front().get();
    return nullptr;
}

EmailPart* EmailSummary::findPartOfType(const char* type, bool includeAttachments)
{
    EmailPart* best = nullptr;
    std::int64_t bestLength = 0;
    for (const std::unique_ptr<EmailPart>& part : parts) {
        if (!part->hasContentType(type) || (!includeAttachments && part->testFlag(EmailPart::kAttachment)))
            continue;
        // A piece of a split body is returned at once, which gives the first piece in mail order,
        // even if a longer part was seen before.
        if (part->testFlag(EmailPart::kBodyFragment))
            return part.get();
        const std::int64_t length = part->getData().length();
        // Among whole parts the longest wins and a tie goes to the earlier one: lengths 10, 300,
        // 300 give the second part. The test for null lets an empty part be chosen when there is
        // no other.
        if (best == nullptr || length > bestLength) {
            best = part.get();
            bestLength = length;
        }
    }
    return best;
}

bool EmailSummary::hasImageAttachment() const
{
    for (const std::unique_ptr<EmailPart>& part : parts) {
        // An image is recognised by its file name, not by its Content-Type.
        if (part->testFlag(EmailPart::kAttachment) && hasImageExtension(part->getName()))
            return true;
    }
    return false;
}

EmailPart* EmailSummary::findAttachmentByName(const UString& name) const
{
    for (const std::unique_ptr<EmailPart>& part : parts) {
        if (part->testFlag(EmailPart::kAttachment) && part->getName() == name)
            return part.get();
    }
    return nullptr;
}

EmailPart* EmailSummary::findAttachmentByField(const char* field, const UString& value) const
{
    UString raw;
    for (const std::unique_ptr<EmailPart>& part : parts) {
        // The field must be present before its value is compared; otherwise an empty search value
        // could match a part that lacks the field.
        if (part->testFlag(EmailPart::kAttachment) && part->getHeader().findField(field) != nullptr &&
            part->getHeader().getDecodedField(raw, field, false) == value)
            return part.get();
    }
    return nullptr;
}

EmailPart* EmailSummary::findAttachmentByContentId(const UString& id) const
{
    return findAttachmentByField("Content-ID", id);
}

EmailPart* EmailSummary::findAttachmentByContentLocation(const UString& location) const
{
    return findAttachmentByField("Content-Location", location);
}

UString& EmailSummary::getDateText(UString& out, std::int32_t withDateAndTime, std::int32_t formatBits)
{
    char key[48];
    // The key names the format alone, for example "r-1-3" for withDateAndTime 1 and formatBits 3.
    // The date itself is left out, so whoever changes the dates must empty the cache, as
    // parseHeader does.
    std::snprintf(key, sizeof key, "r-%d-%d", withDateAndTime, formatBits & 0xFFFF);
    out.clear();
    const double today = todayStart();
    // The cache serves a single day, so a text that depends on what today is does not live on into
    // the next day.
    if (dateTextCacheDay != today) {
        dateTextCacheDay = today;
        dateTextCache.deleteAll();
    }
    const UString& cached = dateTextCache.valueOf(key);
    // An empty text counts as a miss, which is why an empty result is not stored below.
    if (!cached.isEmpty()) {
        out = cached;
        return out;
    }
    const double time = receivedDate != 0 ? receivedDate : sentDate;
    formatOptionalDate(out, time, withDateAndTime != 0, static_cast<std::uint32_t>(formatBits));
    if (!out.isEmpty())
        dateTextCache.put(key, out);
    return out;
}

void EmailSummary::setFlag(std::uint32_t mask, bool on)
{
    if (on)
        flags |= mask;
    else
        flags &= ~mask;
}

} // namespace pelrano
