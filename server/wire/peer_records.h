#pragma once

namespace pelrano {

class UString;

// Where the peer identity operations report what they learn about the apps: the app codes and
// platforms seen (the settings keep both lists for the information banners) and the wish for
// an update check when an app the server does not know connects. Start-up installs the
// settings' and the updater's implementation; without one, nothing is recorded.
class PeerRecorder {
public:
    virtual ~PeerRecorder() = default;
    // Each called for every parsed model; the receiver keeps each text once.
    virtual void appCodeSeen(const UString& code) = 0;
    virtual void platformSeen(const UString& platform) = 0;
    // Called at most once per run (see upgradeCheckAsked).
    virtual void updateCheckWanted() = 0;
};

// Program-wide; set on the main thread at start-up. Null clears it.
void setPeerRecorder(PeerRecorder* recorder);
PeerRecorder* peerRecorder();

// While one lives, parsed models record nothing: the peer check records a request's app code
// and platform itself, once the request has passed. Main thread.
class PeerRecordingPause {
public:
    PeerRecordingPause();
    ~PeerRecordingPause();
    PeerRecordingPause(const PeerRecordingPause&) = delete;
    PeerRecordingPause& operator=(const PeerRecordingPause&) = delete;

private:
    bool m_wasPaused;
};
bool peerRecordingPaused();

// Whether an unlisted app already asked for an update check in this run.
bool upgradeCheckAsked();
// Tests only: back to not asked.
void resetUpgradeCheckAsked();
// Sets the mark; true when it was not set before.
bool markUpgradeCheckAsked();

} // namespace pelrano
