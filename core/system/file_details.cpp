#include "core/system/file_details.h"

namespace pelrano {

int compareFileDetailsByDate(FileDetails* a, FileDetails* b, void* /*context*/)
{
    if (a->modificationTime < b->modificationTime)
        return -1;
    if (a->modificationTime > b->modificationTime)
        return 1;
    return 0;
}

} // namespace pelrano
