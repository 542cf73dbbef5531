#include "core/system/run_command.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "support/patience.h"
#include "support/test_files.h"
#include "support/test_pipes.h"

namespace pelrano {
namespace {

using namespace std::chrono_literals;

TEST(RunCommand, StatusOutputAndTimeOut)
{
    CommandResult ok = runCommand({"sh", "-c", "echo out; echo err >&2; exit 7"}, 10s);
    EXPECT_EQ(ok.exitStatus, 7);
    EXPECT_EQ(ok.output, "out\nerr\n");

    CommandResult missing = runCommand({"/nonexistent/program"}, 10s);
    EXPECT_EQ(missing.spawnError, ENOENT);

    // A program that would run for ten minutes is ended at the time-out and reaped.
    ASSERT_FALSE(test::hasChildNamed("sleep"));
    CommandResult slow = runCommand({"sleep", "600"}, 300ms);
    EXPECT_TRUE(slow.timedOut);
    EXPECT_FALSE(test::hasChildNamed("sleep")) << "the program still runs, or was not reaped";

    CommandResult flood = runCommand({"head", "-c", "100000", "/dev/zero"}, 10s);
    EXPECT_EQ(flood.exitStatus, 0);
    EXPECT_EQ(flood.output.size(), kMaxCommandOutput);

    CommandResult shellWord = runCommand({"echo", "$(id)", ";", "ls"}, 10s);
    EXPECT_EQ(shellWord.output, "$(id) ; ls\n") << "arguments reach the program as they are";
}

// Runs the shell script and stops the run once the script has created `started` (its background
// process is under way then, however loaded the machine); gives up waiting after kPatience.
CommandResult stoppedOnceStarted(const std::string& script, const std::string& started)
{
    std::atomic<bool> stop{false};
    CommandOptions options;
    options.stop = &stop;
    std::thread stopper([&] {
        const auto limit = std::chrono::steady_clock::now() + test::kPatience;
        while (!std::filesystem::exists(started) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(1ms);
        stop = true;
    });
    CommandResult result = runCommand({"sh", "-c", script}, test::kPatience, options);
    stopper.join();
    return result;
}

// A killed program's own processes (a sandbox's, which end just after it) may still write into
// the caller's folders: the run returns once every process that held its output has ended.
TEST(RunCommand, AKilledProgramsProcessesHaveEndedWhenTheRunReturns)
{
    test::TempFolder folder;
    const std::string late = folder.file("late");
    // The background process outlives the killed shell, writes the file and only then lets the
    // output go.
    CommandResult killed = stoppedOnceStarted("(sleep 0.5; echo done > '" + late + "') & touch '" +
                                                  folder.file("started") + "'; exec sleep 600",
                                              folder.file("started"));
    EXPECT_TRUE(killed.stopped);
    EXPECT_EQ(test::readWholeFile(late), "done\n") << "the run returned while a process of the program ran";

    // One that keeps the output open and does not end soon is waited for a bounded time only: the
    // run returns long before it would end by itself (and write its file).
    const std::string ended = folder.file("ended");
    CommandResult held = stoppedOnceStarted("(sleep 60; touch '" + ended + "') & touch '" +
                                                folder.file("holding") + "'; exec sleep 600",
                                            folder.file("holding"));
    EXPECT_TRUE(held.stopped);
    EXPECT_FALSE(std::filesystem::exists(ended))
        << "the run waited until the process holding its output ended";
}

TEST(RunCommand, InputReachesTheProgramAndErrorsCanBeLeftOut)
{
    // More than a pipe holds, so the input is written while the output is read.
    const std::string big(300 * 1024, 'x');
    CommandResult counted = runCommand({"wc", "-c"}, 10s, {big, true});
    EXPECT_EQ(counted.exitStatus, 0);
    EXPECT_EQ(counted.output, "307200\n");

    const std::string withNul("a\0b\n", 4);
    EXPECT_EQ(runCommand({"wc", "-c"}, 10s, {withNul, true}).output, "4\n") << "a NUL byte goes through";

    CommandResult quiet = runCommand({"sh", "-c", "cat; echo err >&2"}, 10s, {"in\n", false});
    EXPECT_EQ(quiet.output, "in\n");

    // A program that reads nothing and ends: the rest of the input is dropped, the caller lives on.
    CommandResult deaf = runCommand({"true"}, 10s, {big, true});
    EXPECT_EQ(deaf.exitStatus, 0);
    EXPECT_FALSE(deaf.timedOut);

    // A program that never reads and never ends is killed at the time-out.
    CommandResult stuck = runCommand({"sleep", "30"}, 300ms, {big, true});
    EXPECT_TRUE(stuck.timedOut);
}

// A stop request ends the program as the time-out does, and only when it is made: asked
// before the start it ends the run at its first look, asked by another thread while the program
// runs it ends it there; never asked, the program runs to its end.
TEST(RunCommand, AStopRequestKillsTheProgram)
{
    std::atomic<bool> stop{true};
    CommandOptions options;
    options.stop = &stop;
    CommandResult early = runCommand({"sleep", "30"}, 60s, options);
    EXPECT_TRUE(early.stopped);
    EXPECT_FALSE(early.timedOut);
    EXPECT_EQ(early.exitStatus, -1);

    // The program tells it runs; the test's thread then asks for the stop.
    test::TempFolder folder;
    const std::string started = folder.file("started");
    CommandResult running = stoppedOnceStarted("touch '" + started + "'; exec sleep 30", started);
    EXPECT_TRUE(running.stopped);
    EXPECT_FALSE(running.timedOut);

    stop = false;
    CommandResult unasked = runCommand({"sh", "-c", "echo done"}, 10s, options);
    EXPECT_FALSE(unasked.stopped);
    EXPECT_EQ(unasked.exitStatus, 0);
    EXPECT_EQ(unasked.output, "done\n");
}

// While the program runs, its own process id is published; it is taken back before the program
// is reaped, however the run ends: by itself, at its time-out, or killed by the id's holder.
TEST(RunCommand, TheRunningProgramsIdIsPublishedUntilItIsReaped)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds timeout;
        bool killedByHolder;
        bool timedOut;
        int exitStatus;
    };
    for (const Case& c :
         {Case{"ends by itself", 10s, false, false, 3}, Case{"times out", 1s, false, true, -1},
          Case{"killed by the holder", 10s, true, false, -1}}) {
        SCOPED_TRACE(c.name);
        // The program makes this file once it has written its id, so that the holder kills it only
        // after that.
        const test::TempFolder folder;
        const std::string written = folder.file("written");
        RunningProgram running;
        CommandOptions options;
        options.running = &running;
        std::atomic<bool> over{false};
        std::atomic<pid_t> seen{0};
        std::thread holder([&] {
            while (!over) {
                {
                    const std::lock_guard lock(running.mutex);
                    // A published id is the program's, not yet reaped: signal 0 reaches it.
                    if (running.pid > 0) {
                        EXPECT_EQ(::kill(running.pid, 0), 0);
                        seen = running.pid;
                        if (c.killedByHolder && std::filesystem::exists(written))
                            ::kill(running.pid, SIGKILL);
                    }
                }
                std::this_thread::sleep_for(5ms);
            }
        });
        const CommandResult result =
            runCommand({"sh", "-c", "echo $$; : > \"$0\"; sleep 2 >/dev/null 2>&1; exit 3", written},
                       c.timeout, options);
        over = true;
        holder.join();
        EXPECT_EQ(running.pid, 0);
        EXPECT_EQ(result.timedOut, c.timedOut);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_EQ(std::to_string(seen.load()) + "\n", result.output);
    }
}

// Two pipes reach the program as 3 and 4; no other descriptor of this process does, not even
// one without close-on-exec. Once the caller says it is done, the program is ended.
TEST(RunCommand, PassedDescriptorsAreTheProgramsOnlyExtraOnes)
{
    test::ProgramPipes pipes;
    ASSERT_TRUE(pipes.valid());
    UniqueFd stray(::open("/dev/null", O_RDONLY));
    ASSERT_GE(stray.get(), 0);
    ASSERT_EQ(::write(pipes.ourWrite.get(), "ping\n", 5), 5);
    pipes.ourWrite.reset();

    std::atomic<bool> done{false};
    CommandOptions options;
    options.passFds = {pipes.itsRead.get(), pipes.itsWrite.get()};
    options.done = &done;
    // The program answers on 4, then lists its descriptors and waits to be ended.
    std::thread reader([&] {
        EXPECT_EQ(pipes.readSome(), "pong ping\n");
        done = true;
    });
    const CommandResult ran =
        runCommand({"sh", "-c", "ls /proc/self/fd; read line <&3; echo \"pong $line\" >&4; exec sleep 30"},
                   60s, options);
    reader.join();
    EXPECT_TRUE(ran.finished);
    EXPECT_FALSE(ran.timedOut);
    EXPECT_FALSE(ran.stopped);
    // 5 is ls's own, the folder it lists.
    EXPECT_EQ(ran.output, "0\n1\n2\n3\n4\n5\n") << "descriptor " << stray.get() << " must not be there";
}

} // namespace
} // namespace pelrano
