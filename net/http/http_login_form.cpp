#include <string>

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

// The first offset of the text in [from, to) ignoring ASCII case; -1 when there is none.
std::int64_t findInRange(DataSource& data, const char* text, std::int64_t from, std::int64_t to)
{
    return from < to ? data.offsetIgnoreCase(text, from, to) : -1;
}

// The "<" of the next tag of that name at or after `from`: the name found ignoring case with a
// "<" right before it. A hit at the very first byte ends the search.
std::int64_t findLoginFormTag(DataSource& page, const char* name, std::int64_t from)
{
    while (true) {
        const std::int64_t hit = findInRange(page, name, from, page.length());
        if (hit <= 0)
            return -1;
        if (page.byteAt(hit - 1) == '<')
            return hit - 1;
        from = hit + 1;
    }
}

// The end of the tag that starts at `tag`: its ">", or the page's end.
std::int64_t loginFormTagEnd(DataSource& page, std::int64_t tag)
{
    const std::int64_t close = findIn(page, ">", tag);
    return close < 0 ? page.length() : close;
}

// A double-quoted attribute of the tag text [begin, end): the first hit of the name (ignoring
// case) whose text up to the next double quote holds "=".
bool loginFormAttribute(UString& value, DataSource& page, const char* name, std::int64_t begin,
                        std::int64_t end)
{
    std::int64_t from = begin;
    while (true) {
        const std::int64_t hit = findInRange(page, name, from, end);
        if (hit < 0)
            return false;
        const std::int64_t open = findInRange(page, "\"", hit, end);
        if (open < 0)
            return false;
        if (findInRange(page, "=", hit, open) >= 0) {
            std::int64_t close = findInRange(page, "\"", open + 1, end);
            if (close < 0)
                close = end;
            value = textFromBytes(bytesOf(page, open + 1, close - open - 1));
            return true;
        }
        from = hit + 1;
    }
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

std::int32_t HTTPProtocol::findLoginForm(UString& action, DataBuffer& form, DataSource& page,
                                         std::int32_t start, const char* formName)
{
    action.clear();
    form.clear();
    const bool anyName = formName == nullptr || *formName == '\0';
    const std::int64_t length = page.length();
    std::int64_t offset = start < 0 ? 0 : start;
    while (offset < length) {
        const std::int64_t tag = findLoginFormTag(page, "form", offset);
        if (tag < 0)
            return -1;
        const std::int64_t tagEnd = loginFormTagEnd(page, tag);
        offset = tagEnd + 1;
        UString name;
        if (!anyName &&
            (!loginFormAttribute(name, page, "name", tag, tagEnd) || !name.equals(UString(formName))))
            continue;
        UString formAction;
        if (!loginFormAttribute(formAction, page, "action", tag, tagEnd))
            continue;
        action = formAction;
        std::int64_t end = findInRange(page, "</form", tag, length);
        if (end < 0) {
            end = length;
        } else {
            const std::int64_t close = findIn(page, ">", end);
            if (close >= 0)
                end = close;
        }
        form.appendDLL(page, tag, end - tag);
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
    throwAppException(
        AppException(kErrNoLoginForm, AppLanguage::lookup("EMAIL_NO_LOGIN_FORM"), "buildLoginRequest"));
}

void HTTPProtocol::collectFormFields(HTTPRequest& request, DataSource& form)
{
    std::int64_t offset = 0;
    while (true) {
        const std::int64_t tag = findLoginFormTag(form, "input", offset);
        if (tag < 0)
            return;
        const std::int64_t tagEnd = loginFormTagEnd(form, tag);
        UString type;
        if (!loginFormAttribute(type, form, "type", tag, tagEnd))
            return;
        bool counts = type.isEmpty() || type.equalsIgnoreCase(u"hidden") || type.equalsIgnoreCase(u"text") ||
                      type.equalsIgnoreCase(u"password");
        if (type.equalsIgnoreCase(u"checkbox") || type.equalsIgnoreCase(u"radio"))
            counts = findInRange(form, "checked", tag, tagEnd) >= 0;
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
