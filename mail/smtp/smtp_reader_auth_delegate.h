#pragma once

#include <cstdint>

#include "core/text/ustring.h"

namespace pelrano {

// The OAuth token source of one SMTPSender (XOAUTH2). The authorisation service implements it;
// the sender owns its delegate and detaches it (detachSender) before deleting it, after which the
// delegate must not call the sender again.
//
// A token request ends either in one delivery through SMTPSender::tokenReady (a token, or an
// empty text for none; at once or later on the main thread, when an interactive authorisation
// ends) or in a false answer of requestToken without a delivery.
//
// Thread: the main thread.
class SMTPReaderAuthDelegate {
public:
    virtual ~SMTPReaderAuthDelegate() = default;

    // The account the tokens are for.
    virtual const UString& host() const = 0;
    virtual const UString& userName() const = 0;
    // Asks for a token (force: even when the user cancelled the dialog a moment ago); true when a
    // delivery through tokenReady follows.
    virtual bool requestToken(bool force) = 0;
    // The server refused the last token; true when a refreshed one is being fetched.
    virtual bool tokenRejected() = 0;
    // How many tokens the server refused so far.
    virtual std::int32_t rejectedTokenCount() const = 0;
    // Whether an interactive token fetch (the user's browser) is running.
    virtual bool isFetchActive() const = 0;
    // The sender is going: no delivery may reach it any more.
    virtual void detachSender() = 0;
};

} // namespace pelrano
