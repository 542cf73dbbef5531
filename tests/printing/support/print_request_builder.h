#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/bytes/data_collection.h"
#include "server/wire/print_request.h"

namespace pelrano::test {

// A print request as an app sends it: for the printer, with the file name, format, group
// number ("did"), part index ("pnx") and the document's bytes.
inline std::unique_ptr<PrintRequest> makePrintRequest(const char* printer, const char* name,
                                                      const char* format, const std::string& body,
                                                      std::int16_t did = 0, std::int16_t pnx = 0)
{
    auto request = std::make_unique<PrintRequest>();
    request->setVersion(2);
    request->setPrinterName(UString(printer));
    request->setFilename(UString(name));
    request->setFormat(UString(format));
    request->setDid(did);
    request->setPnx(pnx);
    DataCollection data;
    data.appendBytes(body.data(), static_cast<std::int64_t>(body.size()));
    request->setBodyData(data);
    return request;
}

} // namespace pelrano::test
