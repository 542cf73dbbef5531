/*
 * Joins one socket to its RequestManager: bytes read go to receiveData and the frames it returns
 * are sent in order, while replies finished later arrive through the reply sink and leave by the
 * same sendFrame. A connection that was not accepted sends one busy reply and ignores its input.
 * close() and the destructor share m_managerReset, so the manager is reset once between them.
 */
#include "server/request_connection.h"

#include "core/bytes/data_buffer.h"
#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "core/text/code_page.h"
#include "net/sockets/deleted_connections.h"
#include "server/error_response.h"

namespace pelrano {

RequestConnection::RequestConnection(EventLoop& loop, RequestServices& services, Logger* logger,
                                     bool accepted)
    : TCPConnectionImpl(loop), m_manager(services), m_accepted(accepted)
{
    setLogger(logger);
    // The sink captures `this`, so the destructor swaps in an empty one. A late reply for a
    // connection that is no longer connected is dropped.
    m_manager.setReplySink([this](std::unique_ptr<DataSource> frame) {
        if (frame && isConnected())
            sendFrame(*frame);
    });
}

RequestConnection::~RequestConnection()
{
    beginDestruction();
    if (!m_managerReset) {
        m_managerReset = true;
        m_manager.reset();
    }
    m_manager.setReplySink({});
    setLogger(nullptr);
    TCPConnectionImpl::close();
}

void RequestConnection::sendFrame(DataSource& frame)
{
    logVerbose("Sending response");
    sendData(frame);
}

void RequestConnection::handleNewServerConnection(int fd)
{
    TCPConnectionImpl::handleNewServerConnection(fd);
    // The base call can end with this object deleted, so no member may be touched before this
    // check.
    if (isDeletedConnection(this))
        return;
    m_manager.setPeerAddress(getHostName().toMultiByte(kCodePageUTF8));
    enableTimer();
    updateActivityTime();
    if (!m_accepted) {
        ErrorResponse busy(AppLanguage::lookup("SERVER_BUSY").toMultiByte(kCodePageUTF8));
        DataBuffer frame;
        busy.write(frame, true, false, {m_manager.peer(), m_manager.tempFileOpener()});
        setCloseWhenWritten(true);
        sendFrame(frame);
        return;
    }
    try {
        std::unique_ptr<DataSource> hello = m_manager.createHelloResponse();
        if (hello)
            sendFrame(*hello);
    } catch (const CException& failure) {
        const AppException error(failure);
        UString line("handleNewServerConnection, error:");
        line += error.message;
        line += ".";
        line += error.codeText;
        log(line);
        handleError(error);
    }
}

void RequestConnection::handleBytesRead(const char* data, std::int32_t length)
{
    if (!m_accepted)
        return;
    bool finished = false;
    for (auto& frame : m_manager.receiveData(data, length, finished)) {
        // Sending a frame can close or delete the connection, so this is asked again before each
        // one; the frames left are then not sent.
        if (isDeletedConnection(this) || !isConnected())
            return;
        sendFrame(*frame);
    }
}

void RequestConnection::close()
{
    if (!m_managerReset) {
        // Set before reset(), so that a close() reached from inside the reset does not reset the
        // manager again.
        m_managerReset = true;
        m_manager.reset();
    }
    TCPConnectionImpl::close();
}

} // namespace pelrano
