#include "startup/display_loss.h"

#include <QString>
#include <QtGlobal>

#include <thread>
#include <utility>

#include "core/errors/contract.h"

namespace pelrano {

namespace {

QtMessageHandler g_previousHandler = nullptr;
std::function<void()> g_end;
std::thread::id g_mainThread;
bool g_ending = false;

void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_end && !g_ending && std::this_thread::get_id() == g_mainThread &&
        message.startsWith(QLatin1String(DisplayLossWatch::kBrokenConnection))) {
        // Once: the end may itself bring further warnings of the broken connection.
        g_ending = true;
        g_end();
    }
    if (g_previousHandler != nullptr)
        g_previousHandler(type, context, message);
}

} // namespace

DisplayLossWatch::DisplayLossWatch(std::function<void()> end)
{
    PELRANO_ASSERT(!g_end);
    g_end = std::move(end);
    g_mainThread = std::this_thread::get_id();
    g_ending = false;
    g_previousHandler = qInstallMessageHandler(onQtMessage);
}

DisplayLossWatch::~DisplayLossWatch()
{
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
    g_end = nullptr;
}

} // namespace pelrano
