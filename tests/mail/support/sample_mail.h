#pragma once

#include <string>

namespace pelrano::test {

// A plain mail from Ann to Bob: the usual head lines, then `head` (its content type and what goes
// with it) and the body after the blank line.
inline std::string mailOf(const std::string& head, const std::string& body)
{
    return "From: Ann <ann@example.test>\r\nTo: bob@example.test\r\nSubject: Report\r\n"
           "Date: Tue, 2 Jan 2024 08:00:00 +0000\r\nMIME-Version: 1.0\r\n" +
           head + "\r\n\r\n" + body;
}

} // namespace pelrano::test
