#include "server/client/ui_response_manager.h"

#include <algorithm>

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "net/sockets/local_address.h"
#include "server/client/pelrano_server.h"
#include "server/client/server_progress_alert.h"
#include "server/client/talker.h"
#include "server/wire/error_response.h"
#include "server/wire/hello_response.h"
#include "server/wire/print_request.h"
#include "server/wire/printer_list_envelopes.h"

namespace pelrano {

namespace {

const UIResponseManager* g_destroyingManager = nullptr;

bool reportsWrittenFraction(const UString& type)
{
    return type == "print" || type == "sendClip";
}

} // namespace

const UIResponseManager* UIResponseManager::destroyingManager()
{
    return g_destroyingManager;
}

bool isNetworkAvailable()
{
    return true;
}

UIResponseManager::UIResponseManager(ClientExchangeServices services, ServerConnectionListener* listener,
                                     bool showStatusDialog)
    : ConnectionResponseManager(std::move(services)), m_listener(listener)
{
    if (m_listener != nullptr && !m_listener->allowsStatusDialog())
        showStatusDialog = false;
    if (showStatusDialog)
        showStatus();
}

UIResponseManager::~UIResponseManager()
{
    g_destroyingManager = this;
    hideStatus();
    m_ownedStatusUI.reset();
    m_statusUI = nullptr;
    if (ServerConnectionListener* listener = std::exchange(m_listener, nullptr))
        listener->finished(m_succeeded, m_reachedServer);
    m_queue.clear();
    g_destroyingManager = nullptr;
}

bool UIResponseManager::addRequest(std::unique_ptr<RequestEnvelope>& request)
{
    if (m_finished || !request)
        return false;
    m_queue.push_back(std::move(request));
    return true;
}

void UIResponseManager::start(std::shared_ptr<PelranoServer> server)
{
    m_server = std::move(server);
    if (m_queue.empty() || !m_server) {
        delete this; // nothing to send: the manager ends without a connection
        return;
    }
    sendNextRequest();
}

void UIResponseManager::queueAndStart(std::unique_ptr<RequestEnvelope> request,
                                      std::shared_ptr<PelranoServer> server)
{
    addRequest(request);
    start(std::move(server));
}

void UIResponseManager::sendNextRequest()
{
    std::unique_ptr<RequestEnvelope> request = std::move(m_queue.front());
    m_queue.pop_front();
    beginRequest(std::move(request));
}

void UIResponseManager::beginRequest(std::unique_ptr<RequestEnvelope> request)
{
    if (dynamic_cast<PrinterListRequest*>(request.get()) != nullptr)
        m_printerListRequested = true;
    if (auto* print = dynamic_cast<PrintRequest*>(request.get())) {
        m_printSent = true;
        m_printerName = print->getPrinterName();
        const PrinterInfo* printer = m_server->findPrinterByName(m_printerName);
        if (printer != nullptr && printer->hasFlag(PrinterInfo::kNeedsAuthFlag) &&
            printer->hasFlag(PrinterInfo::kCanSavePasswordFlag))
            print->setCredentials(printer->userName, printer->password);
    } else {
        m_printerName.clear();
    }
    setStatusTexts(request->getType());
    const UString password = m_server->isTokenProtected() ? m_server->getToken() : UString();
    const UString address = m_server->getAddress();
    sendRequest(std::move(request), address, m_server->getPort(), password);
}

void UIResponseManager::setStatusTexts(const UString& type)
{
    m_requestType = type;
    if (m_statusUI == nullptr)
        return;
    m_statusUI->setSendingText(AppLanguage::lookup("CON_STATUS_SENDING_REQUEST"));
    m_statusUI->setReceivingText(AppLanguage::lookup("CON_STATUS_RECEIVING_RESPONSE"));
    if (type == "print")
        m_statusUI->setSendingText(AppLanguage::lookup("CON_STATUS_NOW_PRINTING"));
    else if (type == "fileSend")
        m_statusUI->setSendingText(AppLanguage::lookup("CON_STATUS_SENDING_FILE"));
    else if (type == "file")
        m_statusUI->setReceivingText(AppLanguage::lookup("CON_STATUS_GETTING_FILE"));
}

void UIResponseManager::showStatus()
{
    hideStatus();
    if (m_statusUI == nullptr) {
        m_ownedStatusUI = std::make_unique<UIResponseStatusUI>(*this);
        m_statusUI = m_ownedStatusUI.get();
    }
    m_statusUI->setBusy(true);
}

void UIResponseManager::hideStatus()
{
    if (m_statusUI != nullptr)
        m_statusUI->setBusy(false);
}

void UIResponseManager::setStatusUI(NetworkServerStatusUI* display, bool owned)
{
    m_ownedStatusUI.reset();
    m_statusUI = display;
    if (owned)
        m_ownedStatusUI.reset(display);
    if (display != nullptr)
        showStatus();
}

void UIResponseManager::connected()
{
    ConnectionResponseManager::connected();
    if (m_statusUI != nullptr) {
        m_statusUI->setMode(NetworkServerStatusUI::kModeNone);
        m_statusUI->showStatus(AppLanguage::lookup("USER_CONNECTED"));
    }
}

void UIResponseManager::sendProgress(std::int64_t sent, std::int64_t total)
{
    const float fraction = total > 0 ? static_cast<float>(sent) / static_cast<float>(total) : 1.0F;
    if (m_statusUI != nullptr)
        m_statusUI->showSending(fraction);
    if (m_listener == nullptr)
        return;
    float value = kLeastProgress;
    if (reportsWrittenFraction(m_requestType) && !hasPendingRequest())
        value = std::max(fraction, kLeastProgress);
    m_listener->setProgress(value);
    if (m_listener->isCancelled() && g_destroyingManager != this)
        closeConnection();
}

void UIResponseManager::receiveProgress(std::int64_t received, std::int64_t total)
{
    if (m_statusUI != nullptr)
        m_statusUI->showReceiving(total > 0 ? static_cast<float>(received) / static_cast<float>(total)
                                            : 1.0F);
}

std::unique_ptr<DataSource> UIResponseManager::processHello(HelloResponse& hello)
{
    return afterHello(hello, m_server.get());
}

std::unique_ptr<DataSource> UIResponseManager::processFeatures(HelloResponse& reply)
{
    return afterFeatures(reply, m_server.get());
}

std::unique_ptr<DataSource> UIResponseManager::processResponse(EnvelopeCore& reply)
{
    m_succeeded = true;
    m_reachedServer = true;
    try {
        if (auto* list = dynamic_cast<PrinterListResponse*>(&reply))
            applyPrinterList(*list);
        if (m_listener != nullptr)
            m_listener->responseReceived(reply, *this);
        std::unique_ptr<RequestEnvelope> next;
        if (m_queue.empty() && m_printSent && !m_printerListRequested) {
            m_printerListRequested = true;
            next = std::make_unique<PrinterListRequest>();
        } else if (!m_queue.empty()) {
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (next) {
            setStatusTexts(next->getType());
            return writeRequest(*next);
        }
    } catch (const CException& failure) {
        reportException("Error processing response", AppException(failure));
    }
    m_finished = true;
    return nullptr;
}

void UIResponseManager::applyPrinterList(PrinterListResponse& response)
{
    if (!response.serverName.isEmpty())
        m_server->setPath(response.serverName);
    if (!response.getFormatAttributes().empty())
        m_server->buildFormatAttributes(response.getFormatAttributes());
    m_server->mergePrinterList(response.getPrinters());
    m_server->setExternalFileTypes(response.getExtraTypes());
}

std::unique_ptr<DataSource> UIResponseManager::processError(ErrorResponse& reply)
{
    if (reply.getStatusMessage().toInt() == kErrInvalidPassword && m_server)
        m_server->setToken(UString(), false);
    m_succeeded = false;
    m_reachedServer = talker().isConnected();
    UString text(AppLanguage::lookup("SERVER_SENT_ERROR"));
    text += "\n";
    text += reply.getDetail();
    reportError(text);
    return nullptr;
}

std::unique_ptr<DataSource> UIResponseManager::processException(const AppException& error)
{
    m_succeeded = false;
    m_reachedServer = talker().isConnected();
    UString text;
    if (!m_reachedServer) {
        const UString address = m_server ? m_server->getAddress() : UString();
        const UString local = services().localAddress ? *services().localAddress : getLocalIPAddress();
        if (!isOtherSubnet(text, address, local))
            text = AppLanguage::lookup("CANT_CONNECT_TO_DEVICE");
    } else {
        text = AppLanguage::lookup("SERVER_SENT_ERROR");
        text += "\r\n";
        text += error.message;
    }
    reportError(text);
    return nullptr;
}

void UIResponseManager::reportException(const char* prefix, const AppException& error)
{
    UString text;
    appExceptionText(text, error, prefix);
    reportError(text);
}

void UIResponseManager::reportError(const UString& text)
{
    if (m_statusUI != nullptr) {
        DataBuffer none;
        m_statusUI->showError(text, UString(), none);
    } else {
        alert(text);
    }
}

} // namespace pelrano
