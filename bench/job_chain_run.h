#pragma once

#include <chrono>
#include <cstdio>
#include <memory>

#include "core/threads/mev_callback.h"
#include "net/protocol/protocol_job.h"
#include "net/protocol/protocol_job_manager.h"
#include "platform/event_loop.h"

namespace pelrano::bench {

// Hands the chain to the protocol and turns the loop (and the callbacks posted to it) until the
// chain is done; the protocol's messages go to standard output after `prefix`.
inline void runJobChain(EventLoop& loop, ProtocolJobManager& protocol, std::unique_ptr<ProtocolJob> chain,
                        const char* prefix)
{
    class DoneListener : public ProtocolJobManagerListener {
    public:
        explicit DoneListener(const char* prefix) : m_prefix(prefix) {}
        void allJobsDone(ProtocolJobManager&) override { done = true; }
        void showMessage(const UString& text, const AppException*) override
        {
            std::printf("%s: %s\n", m_prefix, text.text8());
        }
        bool done = false;

    private:
        const char* m_prefix;
    };
    DoneListener listener(prefix);
    protocol.setListener(&listener);
    protocol.setCurrentJob(std::move(chain));
    EventLoop::Poster post = loop.poster();
    setCallbackWakeHook([post] { post([] {}); });
    while (!listener.done) {
        loop.processStep(std::chrono::milliseconds(50));
        runPendingCallbacks(0);
    }
    setCallbackWakeHook(nullptr);
    protocol.setListener(nullptr);
}

} // namespace pelrano::bench
