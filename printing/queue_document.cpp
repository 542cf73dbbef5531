#include "printing/queue_document.h"

#include "core/date_time.h"

namespace pelrano {

QueueDocument::QueueDocument() : createdTime(currentAbsoluteTime()) {}

} // namespace pelrano
