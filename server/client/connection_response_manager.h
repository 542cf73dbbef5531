#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "server/wire/envelope_factory.h"
#include "server/wire/envelope_manager.h"
#include "server/wire/request_envelope.h"

namespace pelrano {

class ErrorResponse;
class EventLoop;
class HelloResponse;
class Logger;
class PelranoServer;
class Talker;

// What a client exchange needs of the program: the loop its connection runs on, temporary
// files for the frames, the logger of its connection, how alerts are shown and where the
// computer is.
struct ClientExchangeServices {
    ClientExchangeServices(EventLoop& eventLoop, TempFileOpener opener)
        : loop(eventLoop), openTempFile(std::move(opener))
    {
    }

    EventLoop& loop;
    TempFileOpener openTempFile;
    // The connection's log lines; null: none.
    Logger* logger = nullptr;
    // Shows a text to the user later, without waiting (an idle alert, a log line in service
    // mode). Empty: queueIdleAlert.
    std::function<void(const UString& text)> alert;
    // Seconds without traffic after which the connection fails with kErrTimeout.
    std::int32_t timeoutSeconds = 60;
    // This computer's address for the same-network test; unset: its first IPv4 address.
    std::optional<UString> localAddress;
    EnvelopeLimits limits;
};

// The request "features": a client's question for the server's name and print options. Its
// header always carries the feature letters.
class FeaturesRequest : public RequestEnvelope {
public:
    FeaturesRequest() : RequestEnvelope("features") { setAlwaysSendFeatures(true); }
    ~FeaturesRequest() override = default;
};

// The replies a client reads: "hello" and "features" (HelloResponse), "error", "success",
// "printerList" (PrinterListResponse) and "npAuth" (PrintAuthNeededResponse). Any other type
// fails the parse with 107.
const EnvelopeFactory& clientReplyFactory();

// The check values a client's requests carry, keyed to the server's last hello: its "seq" and
// "model" texts and the password given to connect (which travels only as a digest).
class ResponseManager {
public:
    virtual ~ResponseManager() = default;

    // The request digest in "seq" (checkPeerApp with the server's model and seq) and, with a
    // password, the password digest in "ts". Raises what those raise (kErrUnexpected "unknown
    // vers" for a server whose model carries no version).
    virtual void prepareRequest(RequestEnvelope& request, PeerFlags& peer);
    // Takes the server's seq, model and envelope version; then, with a server: its password
    // flag, name and print options from the hello. A "pel" server below 2.5 is refused (the
    // alert "UPGRADE_PELRANO" and 139); below 2.6 it is warned once per server.
    virtual void checkHello(HelloResponse& hello, PelranoServer* server, PeerFlags& peer,
                            const std::function<void(const UString&)>& alert);

    UString peerSeq;
    UString password;
    UString peerModel;
};

// The client side of one conversation with a server of the envelope protocol: it opens one
// TCP connection, waits for the server's hello, checks it, asks for the server's features when
// the server's letters hold "R", then sends its one pending request prepared with check values
// keyed to that hello, and hands every reply to an operation chosen by the reply's type. Every
// answer it returns is sent; no answer after a whole reply closes the connection.
//
// Lifetime: once sendRequest was called the manager owns itself: when its connection closes,
// whoever closed it, reset deletes it (with its talker and connection), possibly from inside a
// call it made. Nothing here touches the manager after closeConnection or reset returns.
//
// The conversation's own peer flags keep the server's feature letters and envelope version;
// nothing program-wide is written. Main thread.
class ConnectionResponseManager : public EnvelopeManager {
public:
    explicit ConnectionResponseManager(ClientExchangeServices services);
    // Deletes the talker (closing the connection) and a request still pending.
    ~ConnectionResponseManager() override;

    // Keeps the request as the pending one (replacing an earlier one) and connects. A failure
    // to start connecting is handled as any connection failure, and the connection is closed:
    // the manager ends.
    virtual void sendRequest(std::unique_ptr<RequestEnvelope> request, const UString& host,
                             std::uint16_t port, const UString& password);
    // Deletes the manager when it was connected (the connection closed).
    void reset() override;
    // The connection is established; nothing here.
    virtual void connected() {}
    // Closes the connection: the manager ends.
    void closeConnection();

    // The failure handling of a subclass: its answer (null: none).
    std::unique_ptr<DataSource> processException(const AppException& error) override = 0;

    // Shows a text to the user later (the services' alert).
    void alert(const UString& text) const;
    Talker& talker() { return *m_talker; }
    const ClientExchangeServices& services() const { return m_services; }
    bool hasPendingRequest() const { return m_pendingRequest != nullptr; }

protected:
    // The dispatch of a reply by its exact type: "hello", "features", "error" (a refusal of the
    // features request, by status 107 or the English detail of "ERR_INVALID_REQUEST_TYPE",
    // while the request is pending: the pending request; otherwise processError), "success",
    // "npAuth" and "printerList" (processResponse); any other type raises kErrInvalidRequestType.
    std::unique_ptr<DataSource> processEnvelope(EnvelopeCore& envelope) override;

    virtual void connect(const UString& host, std::uint16_t port, const UString& password);
    // The pending request prepared, written as a frame (compressed when the server takes it,
    // enciphered when its letters hold "C") and given up; null when none is pending.
    std::unique_ptr<DataSource> buildRequestData();
    // A request prepared and written as the pending one is.
    std::unique_ptr<DataSource> writeRequest(RequestEnvelope& request);
    virtual std::unique_ptr<DataSource> processError(ErrorResponse& reply) = 0;
    virtual std::unique_ptr<DataSource> processResponse(EnvelopeCore& reply) = 0;
    // The hello check, then the features request when the server asks for one (the request
    // stays pending), else the pending request; null after askPassword declined.
    std::unique_ptr<DataSource> afterHello(HelloResponse& hello, PelranoServer* server);
    // The same without a second features request.
    std::unique_ptr<DataSource> afterFeatures(HelloResponse& reply, PelranoServer* server);
    virtual std::unique_ptr<DataSource> processHello(HelloResponse& hello) = 0;
    virtual std::unique_ptr<DataSource> processFeatures(HelloResponse& reply) = 0;
    // Asked when the server wants a password and none is known; false: nothing is sent.
    virtual bool askPassword(UString& password, bool canSave) = 0;
    ResponseManager& responseManager() { return m_responseManager; }

private:
    std::unique_ptr<DataSource> answerHello(HelloResponse& hello, PelranoServer* server, bool mayAskFeatures);

    ClientExchangeServices m_services;
    std::unique_ptr<Talker> m_talker;
    std::unique_ptr<RequestEnvelope> m_pendingRequest;
    ResponseManager m_responseManager;
    bool m_deleteOnClose = false;
};

} // namespace pelrano
