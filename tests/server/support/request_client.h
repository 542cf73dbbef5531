#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/wire/envelope.h"
#include "server/wire/envelope_factory.h"
#include "server/wire/envelope_manager.h"
#include "server/wire/printer_list_envelopes.h"

namespace pelrano::testing {

// What a client read of one reply frame.
struct Reply {
    std::string type;
    std::string status;     // "error": its status message (the code, or the refusal text)
    std::string message;    // "error": the user message as the client reads it (the detail)
    std::string batch;      // "npAuth"
    std::string seq;        // "hello"/"features"
    std::string serverName; // "hello"/"features"/"printerList"
    bool needsPwd = false;
    bool canSavePwd = false;
    std::size_t formats = 0;
    std::vector<PrinterTransfer> printers;
    std::string body;
};

// The client side of the tests: signs requests as a client app does (request digest over the
// hello seq value, password proof) and reads the server's reply frames.
class RequestClient : public EnvelopeManager {
public:
    explicit RequestClient(const TempFileOpener& opener);

    // The request digest and, with a password, the proof for the hello seq value, for the
    // model every envelope of the program is written with, or the model given.
    static void sign(Envelope& request, const UString& helloSeq, const UString& password = UString(),
                     const char* model = nullptr);
    // The replies of every complete frame of `bytes`, in order.
    std::vector<Reply> read(const std::string& bytes);

protected:
    std::unique_ptr<DataSource> processEnvelope(EnvelopeCore& envelope) override;
    std::unique_ptr<DataSource> processException(const AppException& error) override;

private:
    std::vector<Reply> m_replies;
};

const EnvelopeFactory& replyFactory();

} // namespace pelrano::testing
