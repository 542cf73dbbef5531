#include "server/peer_flags.h"

#include <atomic>

#include "core/ustring.h"

namespace pelrano {

namespace {
std::atomic<bool> g_cipherAvailable{true};
}

void PeerFlags::applyFeatureLetters(const UString& letters)
{
    sentFeatures = true;
    acceptsEnciphered = letters.contains("C");
    usesUTF8 = letters.contains("U");
    acceptsCompressed = letters.contains("Z");
    allAttributeTypes = letters.contains("P");
    requestsFeatures = letters.contains("R");
}

bool cipherAvailable()
{
    return g_cipherAvailable.load();
}

void switchCipherOff()
{
    g_cipherAvailable.store(false);
}

void resetCipherAvailable()
{
    g_cipherAvailable.store(true);
}

} // namespace pelrano
