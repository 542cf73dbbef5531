// What the queue files and the log of photo_queue_bench's service tell of its print starts at a
// kill or a restart of cupsd: the starts on disk with their job's id, and how the restarts asked
// CUPS for the jobs of the starts that recorded none.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace pelrano::bench {

// The print starts that the queue files in `state` record at this moment (the documents handed
// over whose hand-over has not ended; a start written ahead of its document's turn is none yet),
// and how many of them record the id of the job their start made. The record is the file's last
// 12 bytes: the job id and the start count, big-endian, then "qST2".
struct StartsOnDisk {
    int starts = 0;
    int recorded = 0;
};
inline StartsOnDisk startsOnDisk(const std::string& state)
{
    constexpr std::uint32_t kWrittenAhead = 0x40000000;
    StartsOnDisk found;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(state + "Queue", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (it->path().extension() != ".q")
            continue;
        std::ifstream file(it->path(), std::ios::binary);
        unsigned char tail[12] = {};
        if (!file.seekg(-12, std::ios::end) || !file.read(reinterpret_cast<char*>(tail), sizeof tail) ||
            std::string(reinterpret_cast<const char*>(tail + 8), 4) != "qST2")
            continue;
        const auto word = [&](int at) {
            return (std::uint32_t{tail[at]} << 24) | (std::uint32_t{tail[at + 1]} << 16) |
                   (std::uint32_t{tail[at + 2]} << 8) | std::uint32_t{tail[at + 3]};
        };
        const std::uint32_t starts = word(4);
        if (starts == 0 || (starts & kWrittenAhead) != 0)
            continue;
        ++found.starts;
        found.recorded += word(0) != 0 ? 1 : 0;
    }
    return found;
}

// The documents the restarts asked CUPS for by the mark alone (their starts recorded no id),
// from the service's log: those whose job CUPS held (cut between Create-Job and the id's write)
// and those it did not (cut before their Create-Job).
struct AskedByMark {
    int held = 0;
    int none = 0;

    // Adds the asks that the service's current log (its run's since the start) tells of beyond
    // those counted already.
    void count(const std::string& state)
    {
        std::ifstream log(state + "logService.txt");
        std::array<int, 2> seen{};
        for (std::string line; std::getline(log, line);) {
            if (line.find("(asked for by its mark") != std::string::npos)
                ++seen[line.find("holds its job") != std::string::npos ? 0 : 1];
        }
        held += std::max(seen[0] - m_counted[0], 0);
        none += std::max(seen[1] - m_counted[1], 0);
        m_counted = seen;
    }
    // The service starts a new log.
    void restarted() { m_counted = {}; }

private:
    std::array<int, 2> m_counted{};
};

} // namespace pelrano::bench
