// The running print server on a small state file system: with no limits of the administrator's,
// what apps may make it keep on disk is a share of that file system, so that unauthenticated
// peers sending compressed prints that inflate large never fill it.
#include "e2e/server_e2e.h"
#include "settings/admin/server_limits.h"

namespace pelrano::e2e {
namespace {

// The size of the state folder's file system: a small disk, as an office PC's partition is small
// beside the fixed defaults.
constexpr std::int64_t kStateBytes = std::int64_t{256} << 20;

// The service with its state folder on a tmpfs of kStateBytes, mounted in a mount namespace of
// the service's own (the test reads it through /proc/<pid>/root), and a printer that needs
// authorisation.
class SmallStateDiskE2E : public ServicePortE2E {
protected:
    void setUpCase() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a tmpfs in a private mount namespace needs root";
        fs::create_directories(mountPoint());
        Process probe({"unshare", "--mount", "--propagation", "private", "mount", "-t", "tmpfs", "-o",
                       "size=1m", "tmpfs", mountPoint()},
                      m_box.env(), m_box.root() + "/probe");
        if (probe.wait() != std::optional<int>(0))
            GTEST_SKIP() << "this system cannot mount a tmpfs in a private mount namespace: " << probe.err();
    }

    std::string mountPoint() const { return m_box.root() + "/small-state"; }
    // A path of the service's state folder as the service sees it.
    std::string inState(const std::string& name) const
    {
        return "/proc/" + std::to_string(m_service->pid()) + "/root" + mountPoint() + "/" + name;
    }

    // Starts the service on the tmpfs, with the settings written to the sandbox's state folder
    // copied onto it first, and `ballastBytes` of a file of its own taking room there before
    // the service starts; waits until it listens.
    void startOnSmallDisk(std::int64_t ballastBytes = 0)
    {
        writeSettings(true, m_port, [](Preferences& settings) {
            settings.getPrinterSettings("labpdf")->setFlag(PrinterSettings::kNeedsAuthentication, 1);
            settings.authorisationType = Preferences::kAuthoriseUserList;
            settings.userList.append(new UserAccess("anna", "Anna-pass-3"));
        });
        ASSERT_FALSE(fs::exists(stateFolder() + ServerLimits::kFileName)) << "the defaults hold";
        std::map<std::string, std::string> env = m_box.env();
        env["STATE_DIRECTORY"] = mountPoint() + "/";
        m_service = std::make_unique<Process>(
            std::vector<std::string>{"unshare", "--mount", "--propagation", "private", "sh", "-c",
                                     "mount -t tmpfs -o size=" + std::to_string(kStateBytes) +
                                         " tmpfs \"$1\" && cp -a \"$2\"/. \"$1\"/ && head -c " +
                                         std::to_string(ballastBytes) +
                                         " /dev/zero > \"$1\"/ballast && exec \"$3\" -s",
                                     "sh", mountPoint(), stateFolder(), sandboxProgram()},
            env, m_box.root() + "/service");
        ASSERT_TRUE(e2e::waitFor([&] { return e2e::connectsTo(m_port) || !m_service->running(); }))
            << m_service->err() << readWholeFile(inState("logService.txt"));
        ASSERT_TRUE(m_service->running()) << m_service->err();
    }

    struct Room {
        std::int64_t total = 0;
        std::int64_t free = 0;
    };
    Room stateRoom() const
    {
        struct statvfs volume {};
        EXPECT_EQ(::statvfs(inState("").c_str(), &volume), 0) << std::strerror(errno);
        return {static_cast<std::int64_t>(volume.f_blocks) * static_cast<std::int64_t>(volume.f_frsize),
                static_cast<std::int64_t>(volume.f_bavail) * static_cast<std::int64_t>(volume.f_frsize)};
    }

    std::unique_ptr<Process> m_service;
};

// Four devices send compressed prints without credentials, 2 MiB of zeros each (a few KB on the
// wire), each document waiting on disk for an authorisation nobody gives, until the server
// refuses them. The fixed defaults would let them take gigabytes; on this disk they stop with most
// of it free, and the service still lists its printers.
TEST_F(SmallStateDiskE2E, CompressedPrintsAwaitingAuthorisationLeaveTheDiskRoom)
{
    ASSERT_NO_FATAL_FAILURE(startOnSmallDisk());
    ASSERT_EQ(stateRoom().total, kStateBytes) << "the service's state folder is the small disk";
    expectPrinterListRead(m_port);

    const std::string out = load(m_port, "filling --host 127.0.0.1 --sources 127.0.0.2,127.0.0.3,127.0.0.4,"
                                         "127.0.0.5 --printer labpdf --inflated " +
                                             std::to_string(2 << 20) + " --count 64");
    const std::string log = readWholeFile(inState("logService.txt"));
    EXPECT_GE(jsonNumber(out, "waiting"), 1) << "documents were kept before the bounds held: " << out << log;
    // Each device was refused by a bound (the server's total, "Server busy", or its own share),
    // before the disk ran out ("Couldn't save file to disk"), and answered all the way.
    const auto count = [&out](const std::string& text) {
        std::size_t found = 0;
        for (std::size_t at = 0; (at = out.find(text, at)) != std::string::npos; ++at)
            ++found;
        return found;
    };
    EXPECT_EQ(count(": \"busy\"") + count("Too many documents are waiting"), 4u)
        << "every device was refused by a bound: " << out << log;

    const Room room = stateRoom();
    EXPECT_GE(room.free, room.total / 4) << "free " << room.free << " of " << room.total << "\n"
                                         << out << log;
    expectPrinterListRead(m_port);
    stopCleanly(*m_service);
}

// Eight such devices against a state disk 90 % full when the service starts: the bounds follow
// the room left, not the disk's size, so they stop with most of that room still free, and the
// start's log names the disk's room and the figures chosen.
TEST_F(SmallStateDiskE2E, AStateDiskMostlyFullAtStartKeepsItsRoom)
{
    ASSERT_NO_FATAL_FAILURE(startOnSmallDisk(kStateBytes * 9 / 10));
    const Room atStart = stateRoom();
    ASSERT_LE(atStart.free, kStateBytes / 8) << "the disk is mostly full";
    expectPrinterListRead(m_port);

    const std::string out = load(m_port, "filling --host 127.0.0.1 --sources 127.0.0.2,127.0.0.3,127.0.0.4,"
                                         "127.0.0.5,127.0.0.6,127.0.0.7,127.0.0.8,127.0.0.9 --printer labpdf "
                                         "--inflated " +
                                             std::to_string(256 << 10) + " --count 64");
    const std::string log = readWholeFile(inState("logService.txt"));
    EXPECT_NE(log.find("State disk: "), std::string::npos) << log;
    EXPECT_NE(log.find("Server limits in use: "), std::string::npos) << log;
    EXPECT_GE(jsonNumber(out, "waiting"), 1) << "documents were kept before the bounds held: " << out << log;
    const Room room = stateRoom();
    EXPECT_GE(room.free, atStart.free / 4 * 3)
        << "free " << room.free << " of the " << atStart.free << " free at the start\n"
        << out << log;
    expectPrinterListRead(m_port);
    stopCleanly(*m_service);
}

} // namespace
} // namespace pelrano::e2e
