#include "net/protocol/protocol_talker_network_stat.h"

namespace pelrano {

void ProtocolTalkerNetworkStat::begin(std::int32_t stepNumber, std::int64_t now)
{
    step = stepNumber;
    reported = false;
    stepStart = now;
    mark = now;
    duration = 0;
    serverProcessingDuration = 0;
    writeSize = 0;
    writeDurationMillis = 0;
    readSize = 0;
    readCount = 0;
    readDuration = 0;
    completionDuration = 0;
    completionDurationMax = 0;
    processDataDurationMillis = 0;
}

bool ProtocolTalkerNetworkStat::close(std::int64_t now)
{
    if (reported)
        return false;
    reported = true;
    processDataDurationMillis = static_cast<std::int32_t>(now - mark);
    duration = static_cast<std::int32_t>(now - stepStart);
    return true;
}

} // namespace pelrano
