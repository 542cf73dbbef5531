#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "server/wire/envelope_core.h"

namespace pelrano {

// Makes the envelope object for a received "type" text: one maker per type, registered from
// one table. The request manager registers its requests; `withReplies` gives the answers that
// a client reads. Types are compared exactly, case-sensitively.
class EnvelopeFactory {
public:
    using Maker = std::function<std::unique_ptr<EnvelopeCore>()>;

    // Replaces an earlier maker of the same type.
    void registerType(const char* type, Maker maker);
    // A new envelope for the type, or null for a type without maker.
    std::unique_ptr<EnvelopeCore> create(const UString& type) const;
    bool knows(const UString& type) const;

    // "success", "error" and "hello".
    static EnvelopeFactory withReplies();

private:
    std::map<std::string, Maker> m_makers;
};

} // namespace pelrano
