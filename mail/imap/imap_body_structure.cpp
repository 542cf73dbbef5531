#include "mail/imap/imap_body_structure.h"

#include <memory>

#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "mail/imap/imap_reply.h"
#include "mail/mime/mime_message.h"

namespace pelrano {

namespace {

UString headerText(const std::string& bytes)
{
    UString text;
    text.assignBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()), 0);
    return text;
}

// Parses one level; false when the level stopped early (its number is then left alone).
bool parseStructureLevel(CMIMEMessage& message, const std::string& text, int depth)
{
    if (depth > kMaxBodyStructureDepth)
        throwAppException(AppException(kErrInvalidFormat, AppLanguage::lookup("PROT_INVALID_RESPONSE"),
                                       "parseBodyStructure"));
    IMAPTokens tokens(text);
    tokens.skipBlanks();
    int nextPosition = 1;
    while (!tokens.atEnd()) {
        if (tokens.peek() == '(') {
            std::string group;
            if (!tokens.readList(group))
                return false;
            if (group.empty())
                continue;
            auto part = std::make_unique<CMIMEMessage>();
            CMIMEMessage& child = *part;
            UString number = message.partId;
            if (!number.isEmpty())
                number += ".";
            number += UString(std::to_string(nextPosition++).c_str());
            child.partId = number;
            message.addPart(std::move(part));
            parseStructureLevel(child, group, depth + 1);
            continue;
        }
        if (tokens.peek() == ' ') {
            tokens.advance();
            continue;
        }
        if (message.getParts().empty()) {
            std::string type;
            std::string subtype;
            if (!tokens.readToken(type) || !tokens.readToken(subtype))
                return false;
            std::string contentType = subtype.empty() ? type : type + "/" + subtype;
            if (tokens.peek() == '(') {
                std::string parameters;
                if (tokens.readList(parameters)) {
                    IMAPTokens pairs(parameters);
                    std::string name;
                    std::string value;
                    while (pairs.readToken(name) && pairs.readToken(value))
                        contentType += ";\r\n    " + name + "=\"" + value + "\"";
                }
            } else {
                std::string nil;
                if (!tokens.readToken(nil))
                    return false;
            }
            CMIMEHeader& header = message.getHeader();
            header.setField("Content-Type", headerText(contentType));
            std::string field;
            bool isNil = false;
            if (!tokens.readToken(field, &isNil))
                return false;
            if (!isNil)
                header.setField("Content-ID", headerText(field));
            if (!tokens.readToken(field)) // the description
                return false;
            if (!tokens.readToken(field, &isNil))
                return false;
            if (!isNil)
                header.setField("Content-Transfer-Encoding", headerText(field));
            if (!tokens.readToken(field))
                return false;
            header.setField("Content-Length", headerText(field));
            break;
        }
        std::string subtype;
        if (!tokens.readToken(subtype) || subtype.empty())
            return false;
        message.getHeader().setMultipartType(("multipart/" + subtype).c_str(), nullptr);
        // The extension data that may follow is not read.
        break;
    }
    if (message.partId.isEmpty())
        message.partId = message.getParts().empty() ? UString("1") : UString("0");
    return true;
}

} // namespace

void parseBodyStructure(CMIMEMessage& message, const std::string& text)
{
    if (text.empty())
        return;
    parseStructureLevel(message, text, 0);
}

} // namespace pelrano
