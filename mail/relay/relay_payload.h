#pragma once

#include <string>

namespace pelrano {

class DataBuffer;
class DataSource;
class ProtocolConstants;

// The relay payload: what the server and the apps exchange through the relays (job headers from
// the apps, printer lists to them), enciphered with AES-128 under one fixed pass phrase and
// written as Base64 text in an alphabet of the protocol's own order, CR LF after every 72
// characters, "=" padding. There is no authentication code: the padding check of the last block
// is the only sign that a payload was made with the same pass phrase and alphabet.
//
// The pass phrase and the alphabet are entries of the protocol constants ("relayPassPhrase",
// "relayAlphabet"), read once when the relays start. They protect nothing (every app carries
// them) but are not logged either: errors name the entry, never its value.
//
// A codec keeps only the two texts; it is used on the loop's thread and may be copied.
class RelayPayloadCodec {
public:
    // Raises AppException kErrUnexpected "Relay payload alphabet is no permutation of Base64's"
    // when `alphabet` is not the 64 standard Base64 characters in some order, and "Relay payload
    // pass phrase missing" for an empty pass phrase or one holding a NUL.
    RelayPayloadCodec(std::string passPhrase, std::string alphabet);
    // The codec of the constants' "relayPassPhrase" and "relayAlphabet" entries; raises as above.
    static RelayPayloadCodec fromProtocolConstants(const ProtocolConstants& constants);

    // Enciphers all bytes of `plain` and replaces `text`'s content by the payload text. The same
    // bytes always give the same text. On a failure `text` is left untouched.
    void encrypt(DataBuffer& text, DataSource& plain) const;
    // Decodes the payload text in `text` (CR, LF and blanks skipped, decoding ends at the first
    // "=", a character outside the alphabet reads as 0) and deciphers it into `plain`, whose
    // content is replaced. A ciphertext that is no whole number of blocks, or whose padding does
    // not verify (another pass phrase or alphabet), raises the framework failure EBADMSG;
    // `plain` then holds the chunks deciphered before the failing one.
    void decrypt(DataSource& plain, DataSource& text) const;

private:
    std::string m_passPhrase;
    std::string m_alphabet;
};

// Whether `alphabet` is a permutation of the 64 standard Base64 characters.
bool isBase64Permutation(const std::string& alphabet);

} // namespace pelrano
