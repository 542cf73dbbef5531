#include "app/server_doc.h"

#include <QWidget>

#include "core/app_exception.h"
#include "core/c_exception.h"
#include "framework/c_application.h"
#include "framework/c_desktop.h"
#include "framework/c_window.h"
#include "framework/window_canvas.h"
#include "settings/preferences.h"
#include "startup/data_folder.h"
#include "startup/log_file.h"
#include "startup/service_control.h"
#include "startup/startup_values.h"

namespace pelrano {

namespace {
ServerDoc* g_mainDocument = nullptr;
}

ServerDoc* mainDocument()
{
    return g_mainDocument;
}

ServerDoc::ServerDoc() : CDocument(false)
{
    g_mainDocument = this;
}

ServerDoc::~ServerDoc()
{
    if (g_mainDocument == this)
        g_mainDocument = nullptr;
}

void ServerDoc::readSettings()
{
    const StartupValues& values = startupValues();
    PreferencesContext context;
    context.serviceMode = values.serviceMode;
    context.folders.serviceMode = values.serviceMode;
    context.folders.startupDataFolder.assign(programLog().dataFolder().c_str(), kCodePageUTF8);
    context.folders.programFolder.assign(values.programFolder.c_str(), kCodePageUTF8);
    context.startupEntryProgram.assign(startupEntryProgram(values).c_str(), kCodePageUTF8);
    context.hasService = [] { return serviceControl().HasService(false); };
    context.serviceIsRunning = [] { return serviceControl().IsServiceRunning(false); };
    context.serviceDataFolder = [] {
        UString folder;
        folder.assign(serviceDataFolderPath().c_str(), kCodePageUTF8);
        return folder;
    };
    m_preferences = std::make_unique<Preferences>(std::move(context));
    try {
        if (m_preferences->load() == 0)
            logLine("Couldn't read preferences file");
    } catch (const CException& e) {
        // An aborted read (code text -1) leaves no line.
        const AppException error(e);
        if (error.codeText.toLong() == -1)
            return;
        UString line;
        appExceptionText(line, error, "Error reading preferences file");
        logUString(line);
    }
}

void ServerDoc::BuildWindow(QWidget& frame)
{
    logLine("Window");
    logLine("Starting application");
    readSettings();
    m_frame = &frame;
    startupValues().mainWindowWidth = kWindowWidth;
    startupValues().mainWindowHeight = kWindowHeight;
    frame.resize(kWindowWidth, kWindowHeight);
    BuildWindow();
}

void ServerDoc::BuildWindow()
{
    CDesktop* desktop = CDesktop::instance();
    if (desktop == nullptr)
        return;
    Rect area;
    desktop->GetVisibleArea(area);
    auto* window = new CWindow(&area, false, 0, true, this);
    window->canvasWidget().setObjectName(QStringLiteral("serverDocWindow"));
    SetWindow(window);
    window->Select();
}

QWidget* ServerDoc::window() const
{
    CWindow* window = GetWindow();
    return window != nullptr ? &window->canvasWidget() : nullptr;
}

void ServerDoc::showWindow()
{
    if (startupValues().serviceMode || m_frame == nullptr)
        return;
    if (m_frame->isMinimized())
        m_frame->showNormal();
    else
        m_frame->show();
    m_frame->raise();
    m_frame->activateWindow();
}

void ServerDoc::showStatusView()
{
    showWindow();
}

void ServerDoc::showTransferView()
{
    showWindow();
}

void ServerDoc::refreshClipPreview()
{
}

void ServerDoc::addSendToFile(const std::string& path)
{
    m_sendToFiles.push_back(path);
    showTransferView();
}

void ServerDoc::dropFilesOnRecipient(const std::vector<std::string>& paths, int h, int v)
{
    const std::string line = "Dropped " + std::to_string(paths.size()) + " file(s) at " + std::to_string(h) + "," +
                             std::to_string(v) + ": no recipient there";
    logLine(line.c_str());
}

void ServerDoc::ExecuteCommand(std::int32_t command)
{
    CDocument::ExecuteCommand(command);
}

} // namespace pelrano
