#include <string>
#include <string_view>

#include "core/bytes/data_buffer.h"
#include "core/parsers/url_utils.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "net/http/http_message.h"
#include "net/http/http_protocol.h"
#include "net/http/http_request.h"
#include "net/http/http_text.h"

namespace pelrano {
namespace {

char lowerByte(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

std::size_t findBytesIgnoringCase(const std::string& text, std::string_view needle, std::size_t from,
                                  std::size_t end)
{
    for (std::size_t i = from; i + needle.size() <= end; ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lowerByte(text[i + k]) == lowerByte(needle[k]))
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string::npos;
}

// The "<" of the next tag of that name at or after `from`: the name found ignoring case with a
// "<" right before it. A hit at the very first byte ends the search.
std::size_t findLoginFormTag(const std::string& page, std::string_view name, std::size_t from)
{
    while (true) {
        const std::size_t hit = findBytesIgnoringCase(page, name, from, page.size());
        if (hit == std::string::npos || hit == 0)
            return std::string::npos;
        if (page[hit - 1] == '<')
            return hit - 1;
        from = hit + 1;
    }
}

// The end of the tag that starts at `tag`: its ">", or the page's end.
std::size_t loginFormTagEnd(const std::string& page, std::size_t tag)
{
    const std::size_t close = page.find('>', tag);
    return close == std::string::npos ? page.size() : close;
}

// A double-quoted attribute of the tag text [begin, end): the first hit of the name (ignoring
// case) whose text up to the next double quote holds "=".
bool loginFormAttribute(UString& value, const std::string& page, std::string_view name, std::size_t begin,
                        std::size_t end)
{
    std::size_t from = begin;
    while (true) {
        const std::size_t hit = findBytesIgnoringCase(page, name, from, end);
        if (hit == std::string::npos)
            return false;
        const std::size_t open = page.find('"', hit);
        if (open == std::string::npos || open >= end)
            return false;
        if (page.find('=', hit) < open) {
            std::size_t close = page.find('"', open + 1);
            if (close == std::string::npos || close > end)
                close = end;
            value = textFromBytes(page.substr(open + 1, close - open - 1));
            return true;
        }
        from = hit + 1;
    }
}

std::string allBytes(DataSource& data)
{
    return bytesOf(data, 0, data.length());
}

// The path of an absolute action: from the first "/" after the host, else from "?", else "/".
UString actionPath(const std::string& action)
{
    const std::size_t scheme = action.find("://");
    const std::size_t hostStart = scheme == std::string::npos ? action.find(':') + 1 : scheme + 3;
    std::size_t from = action.find('/', hostStart);
    if (from == std::string::npos)
        from = action.find('?', hostStart);
    if (from == std::string::npos)
        return UString("/");
    return textFromBytes(action.substr(from));
}

} // namespace

std::int32_t HTTPProtocol::findLoginForm(UString& action, DataBuffer& form, DataSource& source,
                                         std::int32_t start, const char* formName)
{
    action.clear();
    form.clear();
    const std::string page = allBytes(source);
    const bool anyName = formName == nullptr || *formName == '\0';
    std::size_t offset = start < 0 ? 0 : static_cast<std::size_t>(start);
    while (offset < page.size()) {
        const std::size_t tag = findLoginFormTag(page, "form", offset);
        if (tag == std::string::npos)
            return -1;
        const std::size_t tagEnd = loginFormTagEnd(page, tag);
        offset = tagEnd + 1;
        UString name;
        if (!anyName && (!loginFormAttribute(name, page, "name", tag, tagEnd) || !name.equals(UString(formName))))
            continue;
        UString formAction;
        if (!loginFormAttribute(formAction, page, "action", tag, tagEnd))
            continue;
        action = formAction;
        std::size_t end = findBytesIgnoringCase(page, "</form", tag, page.size());
        if (end == std::string::npos) {
            end = page.size();
        } else {
            const std::size_t close = page.find('>', end);
            if (close != std::string::npos)
                end = close;
        }
        form.appendBytes(page.data() + tag, static_cast<std::int64_t>(end - tag));
        return static_cast<std::int32_t>(end);
    }
    return -1;
}

std::unique_ptr<HTTPRequest> HTTPProtocol::buildLoginRequest(DataBuffer& page, DataSource& reply,
                                                             std::int32_t step, const char* formName,
                                                             const char* requiredField)
{
    storeResponseCookies(reply);
    page.clear();
    extractHTTPBody(page, reply);
    std::int32_t offset = 0;
    while (offset < page.length()) {
        UString action;
        DataBuffer form;
        const std::int32_t end = findLoginForm(action, form, page, offset, formName);
        if (end < 0 || action.isEmpty())
            break;
        const std::string actionBytes = utf8Of(action);
        UString url;
        if (actionBytes.starts_with("/")) {
            url = action;
        } else if (actionBytes.starts_with("http:") || actionBytes.starts_with("https:")) {
            url = actionPath(actionBytes);
        } else {
            url = splitURLComponents(m_pageURL).folder;
            url += action;
        }
        auto request = std::make_unique<HTTPRequest>(step);
        request->url = url;
        request->setMethod("POST");
        collectFormFields(*request, form);
        if (requiredField == nullptr || *requiredField == '\0' || request->find(requiredField) != nullptr)
            return request;
        offset = end + 1;
    }
    throwAppException(AppException(kErrNoLoginForm, AppLanguage::lookup("EMAIL_NO_LOGIN_FORM"), "buildLoginRequest"));
}

void HTTPProtocol::collectFormFields(HTTPRequest& request, DataSource& source)
{
    const std::string form = allBytes(source);
    std::size_t offset = 0;
    while (true) {
        const std::size_t tag = findLoginFormTag(form, "input", offset);
        if (tag == std::string::npos)
            return;
        const std::size_t tagEnd = loginFormTagEnd(form, tag);
        UString type;
        if (!loginFormAttribute(type, form, "type", tag, tagEnd))
            return;
        bool counts = type.isEmpty() || type.equalsIgnoreCase(u"hidden") || type.equalsIgnoreCase(u"text") ||
                      type.equalsIgnoreCase(u"password");
        if (type.equalsIgnoreCase(u"checkbox") || type.equalsIgnoreCase(u"radio"))
            counts = findBytesIgnoringCase(form, "checked", tag, tagEnd) != std::string::npos;
        UString name;
        if (counts && loginFormAttribute(name, form, "name", tag, tagEnd)) {
            UString value;
            UString decoded;
            if (loginFormAttribute(value, form, "value", tag, tagEnd))
                urlDecode(decoded, value);
            request.put(name, decoded);
        }
        offset = tagEnd;
    }
}

} // namespace pelrano
