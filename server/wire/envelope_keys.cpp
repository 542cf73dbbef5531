#include "server/wire/envelope_keys.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "core/bytes/data_buffer.h"
#include "core/bytes/data_source_errors.h"
#include "core/crypto/base64.h"
#include "core/text/app_exception.h"
#include "server/wire/protocol_constants.h"

namespace pelrano {

namespace {

constexpr std::uint8_t kScramble = 0x2C;

// One built list: its texts' 8-bit forms are fixed before any other thread can see it, so
// every thread reads them without a lock and no read changes them.
struct KeyList {
    std::vector<UString> keys;
};

struct KeyLists {
    // Held while a list is built or forgotten; readers of a built list take no lock, so that
    // the threads reading the keys do not wait for, nor synchronise with, each other.
    std::mutex lock;
    // The list in force; null until built, and after new constants were installed.
    std::atomic<const KeyList*> current{nullptr};
    // Every list built in this run, the one in force among them: a worker still reading a key
    // of a list that new constants replaced keeps reading valid text.
    std::vector<std::unique_ptr<const KeyList>> built;
    std::int32_t buildCount = 0;
};

KeyLists& keyLists()
{
    static KeyLists lists;
    return lists;
}

const KeyList& keyList()
{
    KeyLists& lists = keyLists();
    if (const KeyList* built = lists.current.load(std::memory_order_acquire))
        return *built;
    std::lock_guard<std::mutex> guard(lists.lock);
    if (const KeyList* built = lists.current.load(std::memory_order_acquire))
        return *built;
    auto list = std::make_unique<KeyList>();
    list->keys = decodeEnvelopeKeys(protocolConstants().envelopeKeySource());
    for (UString& key : list->keys)
        key.fixEightBitForms();
    const KeyList* made = list.get();
    lists.built.push_back(std::move(list));
    ++lists.buildCount;
    lists.current.store(made, std::memory_order_release);
    return *made;
}

} // namespace

std::vector<UString> decodeEnvelopeKeys(const UString& stored)
{
    std::u16string reversed(stored.text().rbegin(), stored.text().rend());
    UString backwards;
    backwards.adoptBuffer(std::move(reversed));
    std::int64_t count = 0;
    const char* base64 = backwards.toMultiByte(kCodePageBytes, &count);
    DataBuffer bytes;
    base64Decode(bytes, reinterpret_cast<const std::uint8_t*>(base64), count, nullptr);
    std::string plain(static_cast<std::size_t>(bytes.length()), '\0');
    for (std::int64_t i = 0; i < bytes.length(); ++i)
        plain[static_cast<std::size_t>(i)] = static_cast<char>(bytes.data()[i] ^ kScramble);

    std::vector<UString> keys;
    std::size_t start = 0;
    while (start <= plain.size()) {
        std::size_t end = plain.find('\n', start);
        if (end == std::string::npos)
            end = plain.size();
        UString line;
        line.assignBytes(plain.data() + start, static_cast<std::int64_t>(end - start), kCodePageUTF8);
        line.trim();
        keys.push_back(line);
        start = end + 1;
    }
    return keys;
}

UString encodeEnvelopeKeys(const std::vector<UString>& keys)
{
    std::string plain;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0)
            plain += '\n';
        plain += keys[i].toMultiByte(kCodePageUTF8);
    }
    for (char& c : plain)
        c = static_cast<char>(static_cast<std::uint8_t>(c) ^ kScramble);
    UString base64;
    base64EncodeBytes(base64, reinterpret_cast<const std::uint8_t*>(plain.data()),
                      static_cast<std::int64_t>(plain.size()), nullptr);
    std::u16string text = base64.text();
    while (!text.empty() && text.back() == u'=')
        text.pop_back();
    std::reverse(text.begin(), text.end());
    UString out;
    out.adoptBuffer(std::move(text));
    return out;
}

const UString& buildEnvelopeKey(std::int32_t index)
{
    const KeyList& list = keyList();
    if (index < 0 || static_cast<std::size_t>(index) >= list.keys.size())
        raiseUnexpectedRange();
    return list.keys[static_cast<std::size_t>(index)];
}

UString& envelopeKeyToUString(UString& out, std::int32_t index)
{
    out = buildEnvelopeKey(index);
    out.setKeyMode(true);
    return out;
}

void forgetEnvelopeKeys()
{
    KeyLists& lists = keyLists();
    std::lock_guard<std::mutex> guard(lists.lock);
    lists.current.store(nullptr, std::memory_order_release);
}

std::int32_t envelopeKeyBuildCount()
{
    KeyLists& lists = keyLists();
    std::lock_guard<std::mutex> guard(lists.lock);
    return lists.buildCount;
}

} // namespace pelrano
