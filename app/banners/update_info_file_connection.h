#pragma once

#include <cstdint>

#include "core/system/logger.h"
#include "net/http/http_connection.h"

namespace pelrano {

class UpdateInfoManager;

// The HTTPS download of one banner archive for its manager: it logs nothing, follows redirects
// only to https addresses (another one ends the download as an unusable answer), gives up once
// more than maxBytes have come in, and hands the final answer to the manager. It deletes itself
// once closed for good, through its manager, which forgets it first.
class UpdateInfoFileConnection : public HTTPConnection {
public:
    UpdateInfoFileConnection(EventLoop& loop, UpdateInfoManager& manager, std::int64_t maxBytes);
    ~UpdateInfoFileConnection() override;

    void destroy() override;
    bool handleRedirect(CMIMEHeader& header) override;
    void handleBytesRead(const char* data, std::int32_t length) override;
    void handleResponse(const UString& url, const UString& status, CMIMEHeader& header,
                        DataSource& body) override;

private:
    NullLogger m_nullLogger;
    UpdateInfoManager& m_manager;
    std::int64_t m_maxBytes;
    std::int64_t m_received = 0;
};

} // namespace pelrano
