#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "startup/main_document.h"
#include "startup/startup_values.h"

namespace pelrano::test {

// A main document that records, in `calls`, what start-up asks of it; its window fixes the main
// window at 640 x 480.
class RecordingDocument : public MainDocument {
public:
    explicit RecordingDocument(std::vector<std::string>& calls) : m_calls(calls) {}
    void BuildWindow(QWidget&) override
    {
        m_calls.push_back("BuildWindow");
        startupValues().mainWindowWidth = 640;
        startupValues().mainWindowHeight = 480;
    }
    void showWindow() override { m_calls.push_back("showWindow"); }
    void showStatusView() override { m_calls.push_back("showStatusView"); }
    void showTransferView() override { m_calls.push_back("showTransferView"); }
    void refreshClipPreview() override { m_calls.push_back("refreshClipPreview"); }
    void addSendToFile(const std::string& path) override { m_calls.push_back("addSendToFile " + path); }
    void ExecuteCommand(std::int32_t command) override
    {
        m_calls.push_back("ExecuteCommand " + std::to_string(command));
    }

private:
    std::vector<std::string>& m_calls;
};

} // namespace pelrano::test
