#include "mail/support/relay_connection.h"

#include <memory>
#include <vector>

#include "server/requests/request_manager.h"
#include "server/support/request_client.h"
#include "server/support/server_test_support.h"
#include "server/wire/peer_flags.h"

namespace pelrano::test {

std::string answerOnConnection(RequestServices& services, EnvelopeCore& request, const UString& helloSeq)
{
    RequestManager manager(services);
    manager.setHelloSeq(helloSeq);
    const std::string frame =
        pelrano::testing::writeFrame(request, false, false, PeerFlags(), services.openTempFile);
    bool finished = false;
    std::string answers;
    for (const std::unique_ptr<DataSource>& reply :
         manager.receiveAllData(frame.data(), static_cast<std::int64_t>(frame.size()), finished))
        answers += pelrano::testing::bytesOf(*reply);
    const std::vector<pelrano::testing::Reply> replies =
        pelrano::testing::RequestClient(services.openTempFile).read(answers);
    if (replies.size() != 1)
        return "replies: " + std::to_string(replies.size());
    return replies[0].type == "error" ? "error " + replies[0].status : replies[0].type;
}

} // namespace pelrano::test
