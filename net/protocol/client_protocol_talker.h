#pragma once

#include <cstdint>
#include <memory>

#include "net/protocol/protocol_talker.h"

namespace pelrano {

class EventLoop;

// A talker that knows its server (host, port, TLS flag, ICS flag, full server URL, account name),
// creates its own ProtocolConnection and opens it with a log line and a status text. The base of
// the job managers and so of every client protocol engine.
//
// connectTo failures: an AppException raised while the connect starts (socket, look-up start)
// is reported with the "ERROR_CONNECTING" text and raised again; later connection errors come
// through the connection (ProtocolTalker::connectionFailed).
//
// Thread: the loop's thread.
class ClientProtocolTalker : public ProtocolTalker {
public:
    // With createConnection, the talker makes its ProtocolConnection on the loop (the status
    // listener is its logger) and owns it.
    ClientProtocolTalker(EventLoop& loop, Logger* statusListener, const ErrorTableEntry* errorTable,
                         bool createConnection);
    ~ClientProtocolTalker() override;

    // connectToHost of the connection with the host, port and flags (a connection must exist).
    virtual void openConnection(const UString& host);
    // The server URL when one was set, else "http[s]://host[:port]" (the port only when it is
    // not the scheme's default) joined with the account name by one "/" (nothing for an empty
    // account name).
    virtual void getServerAddress(UString& out);
    virtual const UString& getAccountName() const { return m_accountName; }
    virtual void setAccountName(const UString& name) { m_accountName = name; }
    // Empties the server URL, then takes the account name.
    virtual void resetAccountName(const char* name);
    virtual bool getICSFlag() const { return m_icsFlag; }
    virtual std::uint16_t getPort() const { return m_port; }
    virtual void setPort(std::uint16_t port) { m_port = port; }
    virtual const UString& getHost() const { return m_host; }
    virtual bool getUseSSL() const { return m_useSSL; }
    virtual void setUseSSL(bool on) { m_useSSL = on; }
    // Host, port (443 for https:, 80 otherwise, unless named), TLS flag and path (the account
    // name) from the URL; the URL itself becomes the server address.
    virtual void setServerURL(const UString& url, bool icsFlag);
    // Empties the server URL and takes the values (the port's low 16 bits).
    virtual void setServer(const char* host, std::int32_t port, bool useSSL, bool icsFlag);
    // connectTo the stored host.
    virtual void connect(const ResponseTableEntry* table, std::unique_ptr<DataCompletionChecker> checker,
                         std::int32_t step, bool showStatus);
    // Opens the connection; the greeting is judged by the table under the step (a null checker
    // means a SingleLineCompletionChecker).
    virtual void connectTo(const ResponseTableEntry* table, std::unique_ptr<DataCompletionChecker> checker,
                           std::int32_t step, const UString& host, bool showStatus);

    EventLoop& loop() const { return m_loop; }

    // Whether a login may send credentials over the connection as it stands: it runs TLS, the
    // account allows plain-text logins, or the server is this machine (a loopback peer) while
    // loopback servers count as this machine (the default). A login that gets false must fail
    // before any credential is sent.
    bool mayLogInOverConnection() const;
    void setPlainLoginAllowed(bool on) { m_plainLoginAllowed = on; }
    bool plainLoginAllowed() const { return m_plainLoginAllowed; }
    void setLoopbackIsLocal(bool on) { m_loopbackIsLocal = on; }

private:
    EventLoop& m_loop;
    std::uint16_t m_port = 0;
    UString m_host;
    bool m_useSSL = false;
    bool m_icsFlag = false;
    UString m_serverURL;
    UString m_accountName;
    bool m_plainLoginAllowed = false;
    bool m_loopbackIsLocal = true;
};

} // namespace pelrano
