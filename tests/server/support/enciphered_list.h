// A printer list request of an app that takes enciphered replies ("fet" UAC), its XML part padded
// by `padding` bytes in an element the server ignores (0: none): from 1 MiB on, a part the server
// reads off the loop.
#pragma once

#include <cstddef>
#include <string>

#include "server/wire/printer_list_envelopes.h"

namespace pelrano::testing {

class EncipheredList : public PrinterListRequest {
public:
    explicit EncipheredList(std::size_t padding = 0) : m_padding(padding, 'p') {}
    void writeElements(DataSource& out, const PeerFlags& peer) override
    {
        PrinterListRequest::writeElements(out, peer);
        if (!m_padding.empty())
            writeString(out, "pad", UString(m_padding.c_str()), peer);
        writeString(out, "fet", UString("UAC"), peer);
    }

private:
    std::string m_padding;
};

} // namespace pelrano::testing
