#pragma once

#include <cstdint>
#include <string>

namespace pelrano {

class DataBuffer;
class DataSource;
class UString;

// The text forms of POP3 (RFC 1939) that the reader reads and writes, free of the connection.

// Appends a multi-line reply's content to `out`: the final ".\r\n" cut, every LF followed by two
// dots loses one of them, and the status line (up to the first CR LF; nothing without one)
// dropped. One pass over the reply.
void appendPOPReplyBody(DataSource& reply, DataBuffer& out);

// The APOP timestamp of a greeting (RFC 1939 7): with an at sign in the greeting, the text from
// its first "<" to its first ">" when that comes later; otherwise `previous`.
std::string popGreetingTimestamp(const std::string& greeting, const std::string& previous);

// The APOP digest: lower-case hex MD5 of the timestamp followed by the password, the password as
// UTF-8 when the timestamp holds UTF-8 multi-byte characters, else one byte per character.
std::string apopDigest(const std::string& timestamp, const UString& password);

// The lines of a UIDL listing's content (lines "number uid", CR LF or LF apart) that are well
// formed: a message number of decimal digits from 1 to 2147483647, one space, a non-empty id.
// The kept lines end in CR LF; `refused` (may be null) counts the others. One pass.
std::string popValidUIDLLines(const std::string& listing, std::int32_t* refused);

// A message's id made from its data when the server has no UIDL for it: the Message-ID field,
// else the Date field (raw values), else the lower-case hex MD5 of its first 100 bytes.
std::string popDerivedUID(DataSource& message);

} // namespace pelrano
