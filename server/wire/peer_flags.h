#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace pelrano {

class UString;

// What one peer of a conversation can take, as its feature letters ("fet") or, when it sent
// none, its app's known capabilities say. Each conversation (a connection's request manager, a
// client session, a relay pass) owns one and hands it to the envelope reader, which updates it,
// and to the frame writer, which encodes every reply for exactly that peer.
struct PeerFlags {
    // "U": texts go out in UTF-8; off: one byte per character and encoded texts take the
    // prefixed forms.
    bool peerUsesUTF8 = true;
    // "Z": frames to the peer may be compressed.
    bool peerAcceptsCompressed = false;
    // "C": replies and requests to the peer encipher their XML part.
    bool peerAcceptsEnciphered = false;
    // "P": printer lists and hello replies carry every kind of format attribute.
    bool peerAllAttributeTypes = false;
    // "R": the client side answers a server's hello with a "features" request.
    bool peerRequestsFeatures = false;
    // A "fet" was read since the last non-empty "seq"; while off, the peer check derives the
    // flags above from its table of client apps.
    bool peerSentFeatures = false;
    // The envelope version of the last envelope the peer check (or the client's hello
    // handling) took from this peer; 0 until then.
    std::int32_t lastPeerEnvelopeVersion = 0;
    // Who the peer counts as in the log (its address, peerAddressGroup): the lines its
    // requests make are counted per source and kind once they repeat. Empty (a relay, the
    // client side): each line is written.
    std::string logSource;

    // Sets each flag to whether `letters` holds its letter (case-sensitive, anywhere) and
    // switches peerSentFeatures on. Other letters change nothing.
    void applyFeatureLetters(const UString& letters);
    // The peer reads envelope version 2 forms (Base64 encoded texts).
    bool supportsEnvelopeV2() const { return lastPeerEnvelopeVersion >= 2; }
};

// What a peer address counts as wherever peers are counted (conversations, bytes under way,
// documents awaiting authorisation, print invitations, log lines): the address itself, IPv4 and
// IPv6 alike, in its one written form (an IPv6 address as inet_ntop writes it, one mapped into
// IPv6 as its IPv4 address); a text that is no address stays as it is. No network is counted as
// one peer: the devices of one home network share its IPv6 /64 and its IPv4 /24, and one of them
// would take every other device's share.
std::string peerAddressGroup(const std::string& peerAddress);

// 1 while the program's cipher works: envelopes (hello replies among them) then announce the
// cipher feature "C", and queue files are written enciphered. 1 when the program starts; cleared
// for the rest of the run when the cipher fails: the queue's self-test at start, enciphering or
// deciphering a queue file, or deciphering an envelope that meets a missing AES provider
// (kErrNoAESProvider). Program-wide; any thread (tests set it back to 1).
extern std::atomic<std::int32_t> encryptionAvailable;

} // namespace pelrano
