#pragma once

namespace pelrano {

// Whether the system's fax client library can be used. There is no fax service on this
// system, so the answer is always false: no printer is a fax printer, and fax jobs fail with
// the missing-library error.
bool hasFaxLibrary();

} // namespace pelrano
