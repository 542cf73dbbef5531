#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/memory/c_collaborator.h"

namespace pelrano::test {

// The four characters of a notice code, for readable expectations.
inline std::string codeText(NotificationCode code)
{
    return {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
            static_cast<char>(code)};
}

// One notice as a dependent saw it: its code and the first `infoWords` 32-bit values its
// info pointed to ("ARR0 3", "ARR2 1 4").
struct Notice {
    CCollaborator* provider;
    std::string text;
};

// A dependent that records every notice it receives.
class NoticeRecorder : public CCollaborator {
public:
    explicit NoticeRecorder(CCollaborator* provider = nullptr)
    {
        if (provider != nullptr)
            AttachToSource(provider);
    }

    void DependencyChanged(CCollaborator* provider, NotificationCode reason, void* info) override
    {
        std::string text = codeText(reason);
        if (info == nullptr) {
            text += " null";
        } else {
            const auto* values = static_cast<const std::int32_t*>(info);
            const int words = reason == notificationCode("ARR2") ? 2 : 1;
            for (int i = 0; i < words; ++i)
                text += " " + std::to_string(values[i]);
        }
        notices.push_back({provider, text});
    }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& n : notices)
            out.push_back(n.text);
        return out;
    }

    std::vector<Notice> notices;
};

} // namespace pelrano::test
