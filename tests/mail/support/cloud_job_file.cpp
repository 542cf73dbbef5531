/*
 * Builds the bytes of a job file in memory. Each request becomes a signed envelope whose header
 * text goes into one shared buffer, while its document data collects in a second string behind a
 * length. The codec then encrypts the header text, and the pieces are joined as L, the encrypted
 * headers, N, then a K and body for each request. Gzip wraps the result unless the shape asks for
 * plain.
 */
#include "mail/support/cloud_job_file.h"

#include <memory>

#include "core/bytes/data_buffer.h"
#include "mail/relay/relay_payload.h"
#include "net/http/http_text.h"
#include "server/support/request_client.h"
#include "server/wire/peer_flags.h"
#include "server/wire/print_request.h"
#include "server/wire/printer_list_envelopes.h"
#include "settings/relay_invite.h"

namespace pelrano::test {

namespace {

// Gives four characters, highest byte first, zero bytes included: 258 becomes 00 00 01 02.
std::string cloudJobBigEndian(std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

} // namespace

std::unique_ptr<Envelope> makeCloudJobRequest(const CloudJobRequest& request, ProxyInvite& invitation)
{
    std::unique_ptr<Envelope> envelope;
    if (request.listRequest) {
        envelope = std::make_unique<PrinterListRequest>();
    } else {
        auto print = std::make_unique<PrintRequest>();
        print->setPrinterName(request.printer.c_str());
        print->setFormat("PDF");
        print->setFilename(request.filename.c_str());
        // The request's digest covers its document data.
        DataBuffer body;
        body.appendBytes(request.body.data(), static_cast<std::int64_t>(request.body.size()));
        print->setBodyData(body);
        envelope = std::move(print);
    }
    // Signing comes last, once the fields and the body are set.
    pelrano::testing::RequestClient::sign(*envelope, invitation.randomBytesText());
    return envelope;
}

std::string makeCloudJobFile(const std::vector<CloudJobRequest>& requests, ProxyInvite& invitation,
                             const RelayPayloadCodec& codec, CloudJobShape shape)
{
    DataBuffer text;
    std::string bodies;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const CloudJobRequest& r = requests[i];
        makeCloudJobRequest(r, invitation)->writeHeader(text, PeerFlags());
        text.appendBytes("\n", 1);
        const bool last = i + 1 == requests.size();
        // An override changes only the written number, not the data: body "abc" with lastLength 10
        // gives 00 00 00 0A and still three bytes. Zero counts as an override, since only negative
        // values select the real size.
        bodies +=
            cloudJobBigEndian(last && shape.lastLength >= 0 ? shape.lastLength
                                                            : static_cast<std::int32_t>(r.body.size())) +
            r.body;
    }
    DataBuffer header;
    codec.encrypt(header, text);
    // L is measured after encryption, so it counts payload bytes, not header text.
    const std::string headerBytes = bytesOf(header, 0, header.length());
    const std::string plain =
        cloudJobBigEndian(shape.headerLength >= 0 ? shape.headerLength
                                                  : static_cast<std::int32_t>(headerBytes.size())) +
        headerBytes +
        cloudJobBigEndian(shape.count >= 0 ? shape.count : static_cast<std::int32_t>(requests.size())) +
        bodies;
    if (shape.plain)
        return plain;
    DataBuffer source;
    source.appendBytes(plain.data(), static_cast<std::int64_t>(plain.size()));
    DataBuffer zipped;
    source.gzipTo(zipped);
    return bytesOf(zipped, 0, zipped.length());
}

} // namespace pelrano::test
