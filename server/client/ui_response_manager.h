#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "net/accounts/network_server_status_ui.h"
#include "server/client/connection_response_manager.h"

namespace pelrano {

class PrinterListResponse;
class UIResponseManager;

// The observer of a request queue, told of its progress and its end. Main thread.
class ServerConnectionListener {
public:
    virtual ~ServerConnectionListener() = default;

    // A fraction from 0 to 1 while a request is written.
    virtual void setProgress(float /*fraction*/) {}
    // Asked at each progress report; true closes the connection.
    virtual bool isCancelled() { return false; }
    // Asked once when the queue is made: false forbids its progress dialog.
    virtual bool allowsStatusDialog() { return true; }
    // The queue's only end report, made once when it is deleted: whether a reply was handled
    // as a success, and whether the server was reached.
    virtual void finished(bool /*succeeded*/, bool /*reachedServer*/) {}
    // Every successful reply ("success", "npAuth", "printerList"), while the queue handles it.
    virtual void responseReceived(EnvelopeCore& /*response*/, UIResponseManager& /*queue*/) {}
};

// The requests one send makes to another server of this program: queued, then sent one after
// the other over one connection (the first as the exchange's pending request, each later one
// as the answer to the success of the one before), with the status texts and progress of each
// phase shown on a status display and reported to a listener, failures shown as alerts.
//
// After a print request, when the queue is empty, the server's printer list is asked for once,
// and every printer list that comes is applied to the server: its name, print options,
// printers and external file types. An error reply with status kErrInvalidPassword (wrong
// password) forgets the server's stored password.
//
// Lifetime: made with new and filled with addRequest; start hands it to its connection, and it
// deletes itself when the connection closes (the caller keeps no pointer), telling the listener
// finished exactly once. A manager that was never started is deleted by its maker. The server
// is shared with the caller until then.
//
// Main thread. The listener (not owned) must outlive the manager.
class UIResponseManager : public ConnectionResponseManager {
public:
    static constexpr float kLeastProgress = 0.05F;

    // With a listener that forbids it, no status dialog whatever showStatusDialog says; with
    // showStatusDialog, the status display is made and activated (its dialog runs at the next
    // idle pass of the application).
    UIResponseManager(ClientExchangeServices services, ServerConnectionListener* listener,
                      bool showStatusDialog);
    ~UIResponseManager() override;

    // Appends the request and takes it; false (the request stays the caller's) once finished.
    bool addRequest(std::unique_ptr<RequestEnvelope>& request);
    // Starts sending to the server; with an empty queue the manager ends at once.
    void start(std::shared_ptr<PelranoServer> server);
    void queueAndStart(std::unique_ptr<RequestEnvelope> request, std::shared_ptr<PelranoServer> server);
    std::size_t getQueueCount() const { return m_queue.size(); }

    // Makes (when none is set) and activates the status display.
    void showStatus();
    void hideStatus();
    NetworkServerStatusUI* getStatusUI() const { return m_statusUI; }
    // Replaces the display (deleting an owned one); a display given is shown.
    void setStatusUI(NetworkServerStatusUI* display, bool owned);

    void sendProgress(std::int64_t sent, std::int64_t total) override;
    void receiveProgress(std::int64_t received, std::int64_t total) override;
    std::unique_ptr<DataSource> processException(const AppException& error) override;
    void connected() override;

    bool succeeded() const { return m_succeeded; }
    bool reachedServer() const { return m_reachedServer; }
    bool isFinished() const { return m_finished; }

    // The manager whose destructor runs; its progress reports never close.
    static const UIResponseManager* destroyingManager();

protected:
    std::unique_ptr<DataSource> processError(ErrorResponse& reply) override;
    std::unique_ptr<DataSource> processResponse(EnvelopeCore& reply) override;
    std::unique_ptr<DataSource> processHello(HelloResponse& hello) override;
    std::unique_ptr<DataSource> processFeatures(HelloResponse& reply) override;
    // The system never asks for a server password here.
    bool askPassword(UString&, bool) override { return false; }

private:
    void sendNextRequest();
    void beginRequest(std::unique_ptr<RequestEnvelope> request);
    void setStatusTexts(const UString& type);
    void applyPrinterList(PrinterListResponse& response);
    void reportError(const UString& text);
    void reportException(const char* prefix, const AppException& error);

    ServerConnectionListener* m_listener;
    std::unique_ptr<NetworkServerStatusUI> m_ownedStatusUI;
    NetworkServerStatusUI* m_statusUI = nullptr;
    bool m_succeeded = false;
    bool m_reachedServer = false;
    std::deque<std::unique_ptr<RequestEnvelope>> m_queue;
    std::shared_ptr<PelranoServer> m_server;
    bool m_finished = false;
    bool m_printSent = false;
    bool m_printerListRequested = false;
    UString m_printerName;
    UString m_requestType;
};

// Whether the network can be used: always true.
bool isNetworkAvailable();

} // namespace pelrano
