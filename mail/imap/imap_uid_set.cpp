/*
 * Writes lists of UID texts as compact IMAP sequence sets, either for one range of the list or
 * block by block for a series of commands.
 */
#include "mail/imap/imap_uid_set.h"

#include <algorithm>
#include <cstdlib>

#include "core/text/c_string_list.h"

namespace pelrano {

std::string formatUIDSet(const CStringList& uids, std::int32_t first, std::int32_t count)
{
    const std::int32_t size = uids.count();
    if (first < 0)
        first = 0;
    // Comparing with size - first avoids the overflow that first + count could have; a first past
    // the end gives a count of 0.
    if (count < 0 || count > size - first)
        count = std::max(0, size - first);
    std::vector<long long> numbers;
    numbers.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = first; i < first + count; ++i) {
        const long long value = std::strtoll(uids.get(i), nullptr, 10);
        if (value > 0)
            numbers.push_back(value);
    }
    if (!std::is_sorted(numbers.begin(), numbers.end()))
        std::sort(numbers.begin(), numbers.end());
    std::string out;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t end = i + 1;
        // A repeat ends the run, since the next number must be exactly one higher: 4, 4, 5 is
        // written "4,4,5".
        while (end < numbers.size() && numbers[end] == numbers[end - 1] + 1)
            ++end;
        if (!out.empty())
            out.push_back(',');
        if (end - i >= 3) {
            out += std::to_string(numbers[i]) + ":" + std::to_string(numbers[end - 1]);
        } else {
            for (std::size_t k = i; k < end; ++k) {
                if (k > i)
                    out.push_back(',');
                out += std::to_string(numbers[k]);
            }
        }
        i = end;
    }
    return out;
}

std::vector<std::string> buildUIDSetChunks(const CStringList& uids)
{
    std::vector<std::string> chunks;
    // Sorting stays within a block. 1200 UIDs give blocks of 500, 500 and 200; a block without a
    // positive number still adds an empty text, which the caller has to expect.
    for (std::int32_t i = 0; i < uids.count(); i += kMaxUIDsPerCommand)
        chunks.push_back(formatUIDSet(uids, i, std::min(kMaxUIDsPerCommand, uids.count() - i)));
    return chunks;
}

} // namespace pelrano
