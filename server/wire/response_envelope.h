#pragma once

#include "server/wire/envelope.h"

namespace pelrano {

// The base of every answer.
class ResponseEnvelope : public Envelope {
public:
    explicit ResponseEnvelope(const char* type) : Envelope(type) {}
    ~ResponseEnvelope() override = default;
};

// The answer "success", and the base of the answers that carry data (made with their type).
class SuccessResponse : public ResponseEnvelope {
public:
    SuccessResponse() : ResponseEnvelope("success") {}
    explicit SuccessResponse(const char* type) : ResponseEnvelope(type) {}
    ~SuccessResponse() override = default;
};

} // namespace pelrano
