#pragma once

#include <string>

#include "core/text/ustring.h"

namespace pelrano {

class EnvelopeCore;
struct RequestServices;

namespace test {

// What a request manager over `services` answers to `request` when it arrives on a connection of
// an app that the hello gave `helloSeq` (a connection is asked for the server password): the
// reply's type, and for an error its status after a space ("error 132").
std::string answerOnConnection(RequestServices& services, EnvelopeCore& request, const UString& helloSeq);

} // namespace test
} // namespace pelrano
