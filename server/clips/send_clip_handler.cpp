#include "core/text/app_exception.h"
#include "core/text/app_language.h"
#include "server/clips/clip_manager.h"
#include "server/clips/send_clip_request.h"
#include "server/requests/request_manager.h"
#include "server/wire/response_envelope.h"

namespace pelrano {

std::unique_ptr<EnvelopeCore> RequestManager::handleSendClip(EnvelopeCore& request)
{
    if (m_services.clips == nullptr)
        throwAppException(
            AppException(kErrRefusedRequest, AppLanguage::lookup("CLIPBOARD_TRANSFER_DISABLED")));
    // "success" says the clip's files are in the clip folder: when they are written on later
    // passes, the answer waits for the last of them (and the peer's next frames wait behind it).
    const bool answerNow = m_services.clips->receiveClipboard(
        static_cast<SendClipboardRequest&>(request), m_peerAddress, [this, life = m_life.watch()] {
            if (life.alive())
                finishLater(std::make_unique<SuccessResponse>());
        });
    if (!answerNow)
        return nullptr;
    return std::make_unique<SuccessResponse>();
}

} // namespace pelrano
