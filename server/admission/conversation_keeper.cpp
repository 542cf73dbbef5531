/*
 * Passes the loop and logger on to TCPIPServer, adding no behaviour.
 */
#include "server/admission/conversation_keeper.h"

namespace pelrano {

ConversationKeeper::ConversationKeeper(EventLoop& loop, Logger* logger) : TCPIPServer(loop, logger, 0)
{
}

} // namespace pelrano
