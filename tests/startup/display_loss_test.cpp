#include "startup/display_loss.h"

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <string>
#include <thread>
#include <vector>

namespace pelrano {
namespace {

std::vector<std::string>* g_passedOn = nullptr;

void recordMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (g_passedOn != nullptr)
        g_passedOn->push_back(message.toStdString());
}

// Qt's warning of the broken connection, as its platform plugin words it, runs the end once and
// only on the main thread; every message, that one too, still reaches the handler installed
// before, which is back once the watch is gone.
TEST(DisplayLossWatch, QtsWarningOfTheBrokenConnectionRunsTheEndOnce)
{
    std::vector<std::string> passedOn;
    g_passedOn = &passedOn;
    const QtMessageHandler before = qInstallMessageHandler(recordMessage);
    int ends = 0;
    {
        const DisplayLossWatch watch([&ends] { ++ends; });
        qWarning("Another warning");
        EXPECT_EQ(ends, 0);
        std::thread([] { qWarning("The X11 connection broke (error 1). Did the X11 server die?"); }).join();
        EXPECT_EQ(ends, 0) << "not from another thread";
        qWarning("The X11 connection broke (error 1). Did the X11 server die?");
        EXPECT_EQ(ends, 1);
        qWarning("The X11 connection broke: I/O error (code 1)");
        EXPECT_EQ(ends, 1) << "once";
    }
    qWarning("The X11 connection broke (error 1). Did the X11 server die?");
    EXPECT_EQ(ends, 1) << "the watch is gone";
    EXPECT_EQ(passedOn.size(), 5U);
    EXPECT_EQ(passedOn.front(), "Another warning");
    qInstallMessageHandler(before);
    g_passedOn = nullptr;
}

} // namespace
} // namespace pelrano
