#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/c_document.h"
#include "startup/main_document.h"

class QWidget;

namespace pelrano {

class Preferences;

class CWindow;

// The program's main document: a framework document supervised by the application, whose
// document window fills the desktop. For now it holds what start-up needs: the settings
// object, the main window's (still empty) contents and the list of files handed over to be
// sent to a device; the managers of the print server are wired here as they are built.
//
// Thread: the main thread. Lifetime: made by the application's initialisation, kept until the
// program ends (or until the application closes its directors); the program-wide pointer names
// it meanwhile.
class ServerDoc : public CDocument, public MainDocument {
public:
    // The main window's size.
    static constexpr int kWindowWidth = 800;
    static constexpr int kWindowHeight = 600;

    ServerDoc();
    ~ServerDoc() override;

    // Makes the settings object and reads the settings file, then the (empty) document window
    // filling the desktop (none in service mode), and fixes the main window's size.
    void BuildWindow(QWidget& frame) override;
    // The document window: a document window the size of the desktop, selected.
    void BuildWindow() override;
    void showWindow() override;
    // There is only the one view yet: both show the window.
    void showStatusView() override;
    void showTransferView() override;
    // There is no clip preview yet: nothing.
    void refreshClipPreview() override;
    void addSendToFile(const std::string& path) override;
    // The recipient table is not part of the document yet: a drop finds no recipient row,
    // and no file is sent (a log line says so).
    void dropFilesOnRecipient(const std::vector<std::string>& paths, int h, int v) override;
    // The document has no commands of its own yet: the framework document's, then up the
    // chain of command.
    void ExecuteCommand(std::int32_t command) override;

    // The files handed over to be sent, in order.
    const std::vector<std::string>& sendToFiles() const { return m_sendToFiles; }
    // The document window's widget; null in service mode.
    QWidget* window() const;

private:
    // Creates the settings object over start-up's folders and service state, and loads the
    // settings file; failures are logged and the defaults stay in effect.
    void readSettings();

    std::unique_ptr<Preferences> m_preferences;
    QWidget* m_frame = nullptr;
    std::vector<std::string> m_sendToFiles;
};

// The main document, or null before it is made.
ServerDoc* mainDocument();

} // namespace pelrano
