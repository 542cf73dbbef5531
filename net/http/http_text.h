#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/text/ustring.h"

namespace pelrano {

class DataSource;

// Byte helpers the HTTP code shares: HTTP texts travel as UTF-8 bytes.

// The bytes read as UTF-8 when they are valid UTF-8, else one byte per character.
UString textFromBytes(const std::string& bytes);
// `count` bytes of the source from `from` (count 0 or less: none).
std::string bytesOf(DataSource& data, std::int64_t from, std::int64_t count);
// The first offset of the text at or after `from` (exact, or ignoring ASCII case); -1 when there
// is none or `from` lies outside the data.
std::int64_t findIn(DataSource& data, const char* text, std::int64_t from, bool ignoreCase = false);
// The size a chunk-size line gives (RFC 9112 section 7.1): hexadecimal digits between optional
// spaces and tabs, optionally followed by ";" and extensions; -1 when the line is no such size.
// The body decoder and the completion checker both read it here, so that they agree.
std::int64_t chunkSize(std::string_view line);
// A URL split by parseURL (core/parsers/url_utils.h).
struct URLComponents {
    UString host;
    int port = 0;
    UString path; // with its query
    UString query;
    UString folder;
    bool secure = false;
};
URLComponents splitURLComponents(const UString& url);

// What may follow a redirect from one URL to the next. Cookies belong to a host whatever its
// port: they go to the same host (in any case). Credentials belong to one server: they go only
// to the same host and port. Neither ever goes from https down to plain http.
bool redirectKeepsCookies(const URLComponents& from, const URLComponents& to);
bool redirectKeepsCredentials(const URLComponents& from, const URLComponents& to);

// Lowercase hexadecimal MD5 of the bytes.
std::string md5Hex(const std::string& bytes);

} // namespace pelrano
