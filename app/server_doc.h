#pragma once

#include <memory>
#include <string>
#include <vector>

#include "startup/main_document.h"

class QWidget;

namespace pelrano {

// The program's main document. For now it holds only what start-up needs: the main window's
// (still empty) contents and the list of files handed over to be sent to a device; the managers
// of the print server are wired here as they are built.
//
// Thread: the main thread. Lifetime: made by the application's initialisation, kept until the
// program ends; the program-wide pointer names it meanwhile.
class ServerDoc : public MainDocument {
public:
    // The main window's size.
    static constexpr int kWindowWidth = 800;
    static constexpr int kWindowHeight = 600;

    ServerDoc();
    ~ServerDoc() override;

    // Makes the (empty) document window filling the frame, and fixes the main window's size.
    void BuildWindow(QWidget& frame) override;
    void showWindow() override;
    // There is only the one view yet: both show the window.
    void showStatusView() override;
    void showTransferView() override;
    // There is no clip preview yet: nothing.
    void refreshClipPreview() override;
    void addSendToFile(const std::string& path) override;
    // The document has no commands of its own yet: every command goes to the application.
    void ExecuteCommand(std::int32_t command) override;

    // The files handed over to be sent, in order.
    const std::vector<std::string>& sendToFiles() const { return m_sendToFiles; }
    QWidget* window() const { return m_window; }

private:
    QWidget* m_frame = nullptr;
    QWidget* m_window = nullptr; // owned by the frame
    std::vector<std::string> m_sendToFiles;
};

// The main document, or null before it is made.
ServerDoc* mainDocument();

} // namespace pelrano
