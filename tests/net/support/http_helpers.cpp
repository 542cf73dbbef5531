#include "net/support/http_helpers.h"

namespace pelrano::test {

DataBuffer bufferOf(const std::string& bytes)
{
    DataBuffer data;
    data.appendBytes(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return data;
}

std::string stringOf(DataSource& data)
{
    std::string bytes(static_cast<std::size_t>(data.length()), '\0');
    if (!bytes.empty())
        data.read(bytes.data(), 0, data.length());
    return bytes;
}

} // namespace pelrano::test
