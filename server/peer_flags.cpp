#include "server/peer_flags.h"

#include <atomic>

#include "core/text/ustring.h"

namespace pelrano {

namespace {
std::atomic<bool> g_cipherAvailable{true};
}

void PeerFlags::applyFeatureLetters(const UString& letters)
{
    peerSentFeatures = true;
    peerAcceptsEnciphered = letters.contains("C");
    peerUsesUTF8 = letters.contains("U");
    peerAcceptsCompressed = letters.contains("Z");
    peerAllAttributeTypes = letters.contains("P");
    peerRequestsFeatures = letters.contains("R");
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
