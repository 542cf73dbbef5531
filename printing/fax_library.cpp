/*
 * Answers the fax question with a constant, without probing the system.
 */
#include "printing/fax_library.h"

namespace pelrano {

bool hasFaxLibrary()
{
    return false;
}

} // namespace pelrano
