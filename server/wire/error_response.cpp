#include "server/wire/error_response.h"

#include "core/text/app_exception.h"
#include "core/text/app_hooks.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"

namespace pelrano {

ErrorResponse::ErrorResponse(const char* message, std::string_view logSource) : ResponseEnvelope("error")
{
    m_statusMessage = message;
    m_userMessage = message;
    UString line("ErrorResponse:");
    line += m_statusMessage;
    logCoreSourceLine(logSource, "ErrorResponse", line);
}

ErrorResponse::ErrorResponse(const AppException& error, std::string_view logSource)
    : ResponseEnvelope("error")
{
    m_statusMessage = error.codeText;
    m_detail = error.codeText;
    m_userMessage = error.message;
    UString line("ErrorResponse:");
    line += m_statusMessage;
    line += ", ";
    line += m_detail;
    logCoreSourceLine(logSource, "ErrorResponse", line);
}

void ErrorResponse::writeElements(DataSource& out, const PeerFlags& peer)
{
    ResponseEnvelope::writeElements(out, peer);
    writeString(out, "statusMessage", m_statusMessage, peer);
    writeString(out, "detail", m_detail, peer);
    writeString(out, "userMessage", m_userMessage, peer);
}

bool ErrorResponse::readElement(const UString& name, const UString& text)
{
    if (name == "statusMessage") {
        m_statusMessage = text;
        return true;
    }
    if (name == "detail" || name == "userMessage") {
        m_detail = text;
        return true;
    }
    return ResponseEnvelope::readElement(name, text);
}

std::unique_ptr<EnvelopeCore> refusal(const char* key)
{
    return std::make_unique<ErrorResponse>(AppLanguage::lookup(key).toMultiByte(kCodePageUTF8));
}

} // namespace pelrano
