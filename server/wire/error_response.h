#pragma once

#include <memory>
#include <string_view>

#include "server/wire/response_envelope.h"

namespace pelrano {

class AppException;

// The answer "error": a status message, a detail and a message for the user, written in this
// order (each also when empty). Reading puts "userMessage" into the detail, so the detail of
// a received error is the peer's user message and the user message stays empty.
class ErrorResponse : public ResponseEnvelope {
public:
    // Empty; the envelope factory makes this form.
    ErrorResponse() : ResponseEnvelope("error") {}
    // A refusal: status and user message = message, detail empty; logs "ErrorResponse:" and it
    // (as a line of `logSource`, the peer's address group, when there is one).
    explicit ErrorResponse(const char* message, std::string_view logSource = {});
    // A failure: status and detail = the code text, user message = the exception's message;
    // logs "ErrorResponse:", the status, ", " and the detail (a line of `logSource` likewise).
    explicit ErrorResponse(const AppException& error, std::string_view logSource = {});
    ~ErrorResponse() override = default;

    void writeElements(DataSource& out, const PeerFlags& peer) override;
    bool readElement(const UString& name, const UString& text) override;

    void setUserMessage(const char* text) { m_userMessage = text; }
    const UString& getUserMessage() const { return m_userMessage; }
    void setStatusMessage(const char* text) { m_statusMessage = text; }
    const UString& getStatusMessage() const { return m_statusMessage; }
    void setDetail(const char* text) { m_detail = text; }
    const UString& getDetail() const { return m_detail; }

private:
    UString m_statusMessage;
    UString m_detail;
    UString m_userMessage;
};

// A refusal whose message is the translation of `key`: a request handler's answer.
std::unique_ptr<EnvelopeCore> refusal(const char* key);

} // namespace pelrano
