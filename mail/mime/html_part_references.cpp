#include "mail/mime/html_part_references.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/parsers/attribute_value.h"
#include "core/system/system_utils.h"
#include "core/text/byte_text.h"
#include "core/text/ustring.h"
#include "mail/mime/email_part.h"

namespace pelrano {
namespace {

constexpr std::int64_t kMaxReferenceTagLength = 1000;

// The attachments with data by one key (the first part wins, as a walk in mail order would).
using PartsByKey = std::unordered_map<std::u16string, EmailPart*>;

void indexPart(PartsByKey& index, const UString& key, EmailPart* part)
{
    index.emplace(key.text(), part);
}

UString rawFieldValue(const EmailPart& part, const char* name)
{
    UString value;
    part.getHeader().getDecodedField(value, name, false);
    return value;
}

struct AttachmentIndex {
    PartsByKey byContentId;
    PartsByKey byName;
    PartsByKey byLocation;

    EmailPart* find(const UString& reference) const
    {
        if (const std::optional<std::string> id = cidAddressContentId(utf8Of(reference))) {
            UString wanted("<");
            wanted.append(UString(id->data(), static_cast<std::int64_t>(id->size())));
            wanted += ">";
            auto found = byContentId.find(wanted.text());
            if (found == byContentId.end()) {
                wanted.replaceChar(u' ', u'_');
                found = byContentId.find(wanted.text());
            }
            if (found != byContentId.end())
                return found->second;
        }
        auto found = byName.find(reference.text());
        if (found != byName.end())
            return found->second;
        found = byLocation.find(reference.text());
        return found != byLocation.end() ? found->second : nullptr;
    }
};

// One pass over the tags named `tag`, marking what their `attribute` references.
void markTagReferences(const UString& html, const AttachmentIndex& index, const char* tag,
                       const char* attribute)
{
    std::unordered_set<std::u16string> resolved;
    std::int64_t at = 0;
    const std::int64_t length = html.length();
    while (true) {
        const std::int64_t start = html.indexOfIgnoreCase(tag, at, length);
        if (start < 0)
            return;
        const std::int64_t end = html.indexOfChar(u'>', start, length);
        if (end < 0) {
            at = start + 1;
            continue;
        }
        at = end + 1;
        if (end - start >= kMaxReferenceTagLength)
            continue;
        UString tagText;
        html.substring(tagText, start, end + 1);
        UString reference;
        if (!getAttributeValue(reference, tagText, attribute, false) || reference.isEmpty() ||
            reference.startsWith("data:") || !resolved.insert(reference.text()).second)
            continue;
        if (EmailPart* part = index.find(reference))
            part->setFlag(EmailPart::kInBody, true);
    }
}

} // namespace

bool isCidSchemeAt(std::string_view text, std::size_t at)
{
    constexpr std::string_view kScheme = "cid:";
    if (at > text.size() || text.size() - at < kScheme.size())
        return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != kScheme[i])
            return false;
    }
    return true;
}

std::optional<std::string> cidAddressContentId(std::string_view address)
{
    if (!isCidSchemeAt(address, 0))
        return std::nullopt;
    return percentUnescape(address.substr(4));
}

void markAttachmentsShownInHTML(std::vector<std::unique_ptr<EmailPart>>& parts)
{
    EmailPart* main = nullptr;
    bool imageAttachment = false;
    AttachmentIndex index;
    for (const auto& part : parts) {
        if (!part->testFlag(EmailPart::kAttachment)) {
            if (main == nullptr && part->hasContentType("text/html"))
                main = part.get();
            continue;
        }
        imageAttachment = imageAttachment || hasImageExtension(part->getName());
        if (part->getData().length() == 0)
            continue;
        indexPart(index.byContentId, rawFieldValue(*part, "Content-ID"), part.get());
        indexPart(index.byName, part->getName(), part.get());
        indexPart(index.byLocation, rawFieldValue(*part, "Content-Location"), part.get());
    }
    if (main == nullptr || !imageAttachment)
        return;
    UString html;
    main->getText(html, 0);
    if (html.isEmpty())
        return;
    markTagReferences(html, index, "<img", "src");
    markTagReferences(html, index, "<table", "background");
    markTagReferences(html, index, "<td", "background");
}

} // namespace pelrano
