#pragma once

#include "server/wire/envelope.h"

namespace pelrano {

// The base of every request a client sends: the header plus the user's credentials, which
// travel enciphered in the last element of the request's own part, "timestamp":
//   Base64( AES-128( user name "\n" password, in the text's own code page ),
//           pass phrase = the request check value )
// The request check value is the request's "id", run-time key 1 and the protocol's 4-character
// request-check suffix; "id" is written before "timestamp" so a reader knows it in time.
class RequestEnvelope : public Envelope {
public:
    explicit RequestEnvelope(const char* type) : Envelope(type) {}
    ~RequestEnvelope() override = default;

    // The base copy (version, body), then the user name; the password is not copied.
    void copyFrom(EnvelopeCore& other) override;
    // The header, then "timestamp" unless both credentials are empty.
    void writeElements(DataSource& out, const PeerFlags& peer) override;
    // "timestamp" sets the credentials: the user name up to the first "\n", the password up
    // to a second "\n" or the end. A timestamp that does not decipher raises the cipher's
    // error (EBADMSG). Other names go to Envelope.
    bool readElement(const UString& name, const UString& text) override;

    const UString& getUserName() const { return m_userName; }
    const UString& getPassword() const { return m_password; }
    void setCredentials(const UString& userName, const UString& password);
    // out := the request check value. Returns out.
    UString& getRequestKey(UString& out) const;

private:
    UString m_userName;
    UString m_password;
};

} // namespace pelrano
