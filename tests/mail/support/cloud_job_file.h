#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelrano {

class Envelope;
class ProxyInvite;
class RelayPayloadCodec;

namespace test {

// One request of a cloud relay job file.
struct CloudJobRequest {
    std::string printer;
    std::string filename;
    std::string body;
    bool listRequest = false; // a printer-list request in place of a print request
};

// The lengths of a job file, where a case bends them.
struct CloudJobShape {
    std::int32_t count = -1;        // N; -1: the number of requests
    std::int32_t lastLength = -1;   // the last K; -1: its body's length
    bool plain = false;             // not gzip
    std::int32_t headerLength = -1; // L; -1: the payload's length
};

// One request of a job file as an app signs it for the invitation's key text: the request
// digest, no password proof.
std::unique_ptr<Envelope> makeCloudJobRequest(const CloudJobRequest& request, ProxyInvite& invitation);

// A job file as an app writes it for the invitation: the PDF print requests signed for its key
// text, their envelopes (each followed by LF) as a relay payload, the document data, all gzip.
std::string makeCloudJobFile(const std::vector<CloudJobRequest>& requests, ProxyInvite& invitation,
                             const RelayPayloadCodec& codec, CloudJobShape shape = {});

} // namespace test
} // namespace pelrano
