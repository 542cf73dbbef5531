#pragma once

#include <string>

#include "core/bytes/data_buffer.h"

namespace pelrano::test {

// A buffer holding the bytes.
DataBuffer bufferOf(const std::string& bytes);
// All bytes of the source.
std::string stringOf(DataSource& data);

} // namespace pelrano::test
