#include "app/server_doc.h"

#include <QVBoxLayout>
#include <QWidget>

#include "framework/c_application.h"
#include "startup/startup_values.h"

namespace pelrano {

namespace {
ServerDoc* g_mainDocument = nullptr;
}

ServerDoc* mainDocument()
{
    return g_mainDocument;
}

ServerDoc::ServerDoc()
{
    g_mainDocument = this;
}

ServerDoc::~ServerDoc()
{
    if (g_mainDocument == this)
        g_mainDocument = nullptr;
}

void ServerDoc::BuildWindow(QWidget& frame)
{
    m_frame = &frame;
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(0, 0, 0, 0);
    m_window = new QWidget(&frame);
    m_window->setObjectName(QStringLiteral("serverDocWindow"));
    layout->addWidget(m_window);
    startupValues().mainWindowWidth = kWindowWidth;
    startupValues().mainWindowHeight = kWindowHeight;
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

void ServerDoc::ExecuteCommand(std::int32_t command)
{
    if (CApplication* application = CApplication::instance())
        application->ExecuteCommand(command);
}

} // namespace pelrano
