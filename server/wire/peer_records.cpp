#include "server/wire/peer_records.h"

namespace pelrano {

namespace {
PeerRecorder* g_recorder = nullptr;
bool g_upgradeCheckAsked = false;
bool g_recordingPaused = false;
} // namespace

PeerRecordingPause::PeerRecordingPause() : m_wasPaused(g_recordingPaused)
{
    g_recordingPaused = true;
}

PeerRecordingPause::~PeerRecordingPause()
{
    g_recordingPaused = m_wasPaused;
}

bool peerRecordingPaused()
{
    return g_recordingPaused;
}

void setPeerRecorder(PeerRecorder* recorder)
{
    g_recorder = recorder;
}

PeerRecorder* peerRecorder()
{
    return g_recorder;
}

bool upgradeCheckAsked()
{
    return g_upgradeCheckAsked;
}

void resetUpgradeCheckAsked()
{
    g_upgradeCheckAsked = false;
}

bool markUpgradeCheckAsked()
{
    const bool first = !g_upgradeCheckAsked;
    g_upgradeCheckAsked = true;
    return first;
}

} // namespace pelrano
