// The memory bound of a converter's whole process tree: where the system gives a memory cgroup,
// the kernel holds the tree to its ceiling, shared memory included; elsewhere shared memory goes
// to a size-limited /dev/shm of the sandbox, memfd_create refused. Which folders are tried for
// cgroups, from what the kernel says of this process.
#include "printing/convert/converter_memory_bound.h"

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/bytes/unique_dir.h"
#include "core/text/app_hooks.h"
#include "printing/convert/memory_cgroup.h"
#include "printing/support/sandbox_guard.h"
#include "printing/support/stepping_wait.h"
#include "support/patience.h"
#include "support/test_files.h"

namespace pelrano {
namespace {

constexpr const char* kHybridMounts =
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime shared:9 - cgroup cgroup rw,memory\n"
    "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
constexpr const char* kUnifiedMounts =
    "29 23 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw\n";

TEST(CgroupCandidatesTest, TheFoldersTriedFollowWhatTheKernelSays)
{
    struct Case {
        const char* name;
        const char* cgroups;
        const char* mounts;
        std::vector<std::pair<int, std::string>> places;
    };
    const Case cases[] = {
        {"v1 memory controller beside v2",
         "4:memory:/jobs/a1\n1:cpu:/\n0::/\n",
         kHybridMounts,
         {{1, "/sys/fs/cgroup/memory/jobs/a1"}}},
        {"a systemd service in a leaf of its delegated subtree",
         "0::/system.slice/pelrano.service/main\n",
         kUnifiedMounts,
         {{2, "/sys/fs/cgroup/system.slice/pelrano.service/main"},
          {2, "/sys/fs/cgroup/system.slice/pelrano.service"}}},
        {"the root of a namespace", "0::/\n", kUnifiedMounts, {{2, "/sys/fs/cgroup"}}},
        {"a mount of a subtree",
         "0::/docker/c1/sub\n",
         "29 23 0:26 /docker/c1 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
         {{2, "/sys/fs/cgroup/sub"}, {2, "/sys/fs/cgroup"}}},
        {"a cgroup the mount does not show",
         "0::/other/x\n",
         "29 23 0:26 /docker/c1 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
         {}},
        {"v1 without the memory controller", "1:cpu:/\n", kHybridMounts, {}},
        {"no cgroup file system", "0::/\n", "22 1 0:21 / / rw - ext4 /dev/vda rw\n", {}},
        {"nothing readable", "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<int, std::string>> found;
        for (const CgroupPlace& place : cgroupCandidates(c.cgroups, c.mounts))
            found.emplace_back(place.version, place.parent);
        EXPECT_EQ(found, c.places);
    }
}

TEST(ConverterMemoryBoundTest, WithoutACgroupTheSandboxBoundsSharedMemory)
{
    SandboxLayout layout;
    layout.jobFolder = "/work/job-1";
    layout.dataBytes = std::int64_t{1} << 30;
    layout.sharedMemoryBytes = std::int64_t{256} << 20;
    layout.memoryCgroup = false;
    ConverterMemoryBound bound(layout);
    CommandOptions options;
    options.passFds = {7, 8};
    const std::vector<std::string> argv = bound.arguments({"/usr/bin/true"}, options);
    EXPECT_FALSE(bound.inCgroup());
    EXPECT_EQ(
        bound.description(),
        "1024 MiB of private memory for each process, 256 MiB of shared memory in all (no memory cgroup: "
        "none asked for), 1024 MiB of both in all its processes together; its /tmp holds at most 256 MiB");
    ASSERT_EQ(options.passFds.size(), 3U);
    const auto dev = std::find(argv.begin(), argv.end(), "--dev");
    ASSERT_NE(dev, argv.end());
    EXPECT_EQ(std::vector<std::string>(dev, dev + 8),
              (std::vector<std::string>{"--dev", "/dev", "--size", "268435456", "--tmpfs", "/dev/shm",
                                        "--seccomp", "5"}));
    EXPECT_EQ(argv.back(), "/usr/bin/true");

    // The office program and the HEIC decoder ask for no shared-memory bound: theirs is private.
    layout.sharedMemoryBytes = 0;
    ConverterMemoryBound office(layout);
    CommandOptions none;
    const std::vector<std::string> officeArgv = office.arguments({"/usr/bin/true"}, none);
    EXPECT_TRUE(none.passFds.empty());
    EXPECT_EQ(std::find(officeArgv.begin(), officeArgv.end(), "--seccomp"), officeArgv.end());
}

// A run without a ceiling of its own says what holds it: the address space a program limits
// itself to (the page cutter), the size of its /tmp, or nothing.
TEST(ConverterMemoryBoundTest, WithoutACeilingTheLogSaysTheLimitThatHolds)
{
    struct Case {
        const char* name;
        std::int64_t own;
        std::int64_t tmp;
        const char* description;
    };
    const Case cases[] = {
        {"the program's own limit", std::int64_t{1} << 30, std::int64_t{256} << 20,
         "1024 MiB of address space, a limit the program sets on itself; its /tmp holds at most 256 MiB"},
        {"its own limit alone", std::int64_t{512} << 20, 0,
         "512 MiB of address space, a limit the program sets on itself"},
        {"nothing", 0, 0, "no memory ceiling"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SandboxLayout layout;
        layout.jobFolder = "/work/job-1";
        layout.ownAddressSpaceBytes = c.own;
        layout.tmpBytes = c.tmp;
        ConverterMemoryBound bound(layout);
        EXPECT_FALSE(bound.inCgroup());
        EXPECT_EQ(bound.description(), c.description);
        EXPECT_EQ(bound.tmpBytes(), c.tmp);
    }
}

// What a program in the sandbox may take beyond its private memory: 300 MiB of shared memory (a
// shared mapping, as the browser's decoded pictures are, which RLIMIT_DATA does not count) and
// the shared-memory files of /dev/shm.
class ConverterMemoryBoundRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setLogLineHook([this](std::string_view line, bool) { lines.emplace_back(line); });
    }
    void TearDown() override { setLogLineHook({}); }
    CommandResult run(const SandboxLayout& layout, const std::string& script)
    {
        test::SteppingWait wait;
        return runSandboxed(layout, {"/usr/bin/python3", "-c", script}, test::kPatience, wait);
    }
    SandboxLayout layout()
    {
        SandboxLayout l;
        l.jobFolder = folder.path();
        l.dataBytes = std::int64_t{128} << 20;
        l.cgroupEnter = PELRANO_CGROUP_ENTER;
        return l;
    }
    bool logged(const std::string& part) const
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }

    test::TempFolder folder;
    std::vector<std::string> lines;
};

constexpr const char* kSharedMapping =
    "import mmap\nm = mmap.mmap(-1, 300 << 20)\nfor i in range(0, len(m), 4096): m[i] = 1\nprint('held')\n";

TEST_F(ConverterMemoryBoundRunTest, ACgroupHoldsSharedMemoryToTheCeiling)
{
    PELRANO_SKIP_WITHOUT_SANDBOX();
    const std::optional<CgroupPlace> place = converterCgroupPlace();
    if (!place)
        GTEST_SKIP() << "the system gives no memory cgroup";
    const CommandResult held = run(layout(), kSharedMapping);
    EXPECT_EQ(held.output.find("held"), std::string::npos) << held.output;
    EXPECT_NE(held.exitStatus, 0);
    EXPECT_TRUE(logged("Converter memory bound: memory cgroup v" + std::to_string(place->version)));
    EXPECT_TRUE(logged("of 128 MiB, ran out of memory")) << ::testing::PrintToString(lines);

    // Under the ceiling the same program runs, and no job cgroup is left behind.
    SandboxLayout roomy = layout();
    roomy.dataBytes = std::int64_t{1} << 30;
    const CommandResult fits = run(roomy, kSharedMapping);
    EXPECT_EQ(fits.exitStatus, 0) << fits.output;
    // Other programs (the tests beside this one among them) may have job cgroups of their own
    // there at the same time: only this process's are counted.
    const std::string ours = "pelrano-job-" + std::to_string(::getpid()) + "-";
    const UniqueDir folder = UniqueDir::open(place->parent);
    ASSERT_TRUE(folder.valid());
    int left = 0;
    while (const dirent* entry = ::readdir(folder.get()))
        left += std::string(entry->d_name).rfind(ours, 0) == 0 ? 1 : 0;
    EXPECT_EQ(left, 0);
}

TEST_F(ConverterMemoryBoundRunTest, WithoutACgroupSharedMemoryFilesStopAtTheirSize)
{
    PELRANO_SKIP_WITHOUT_SANDBOX();
    SandboxLayout bounded = layout();
    bounded.memoryCgroup = false;
    bounded.sharedMemoryBytes = std::int64_t{64} << 20;
    const CommandResult result =
        run(bounded, "import os\n"
                     "try:\n    os.memfd_create('x')\nexcept OSError as e:\n    print('memfd', e.errno)\n"
                     "try:\n"
                     "    with open('/dev/shm/x', 'wb') as f:\n"
                     "        for i in range(100): f.write(b'x' * (1 << 20))\n"
                     "except OSError as e:\n    print('shm', e.errno)\n");
    EXPECT_NE(result.output.find("memfd 38"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("shm 28"), std::string::npos) << result.output;
    EXPECT_TRUE(logged("64 MiB of shared memory in all (no memory cgroup: none asked for)"));
}

// Without a cgroup, shared and private memory are held to the ceiling together: 80 MiB of each,
// either alone within the 128 MiB, end the run at the next look; 40 MiB of each run to the end.
TEST_F(ConverterMemoryBoundRunTest, WithoutACgroupSharedAndPrivateMemoryTogetherStopAtTheCeiling)
{
    PELRANO_SKIP_WITHOUT_SANDBOX();
    SandboxLayout bounded = layout();
    bounded.memoryCgroup = false;
    bounded.sharedMemoryBytes = bounded.dataBytes;
    // The shared file is mapped as well: where its /dev/shm cannot be read from outside, the
    // process's mapping shows it.
    const auto script = [](int mebibytes) {
        const std::string size = std::to_string(mebibytes) + " << 20";
        return "import mmap, os, sys, time\n"
               "fd = os.open('/dev/shm/x', os.O_RDWR | os.O_CREAT)\n"
               "os.ftruncate(fd, " +
               size +
               ")\n"
               "shared = mmap.mmap(fd, " +
               size +
               ")\n"
               "for i in range(0, len(shared), 4096): shared[i] = 1\n"
               "private = bytearray(" +
               size +
               ")\n"
               "for i in range(0, len(private), 4096): private[i] = 1\n"
               "print('held', flush=True)\n"
               "time.sleep(3)\n"
               "print('done')\n";
    };
    const CommandResult over = run(bounded, script(80));
    EXPECT_EQ(over.output.find("done"), std::string::npos) << over.output;
    EXPECT_NE(over.exitStatus, 0);
    EXPECT_NE(over.output.find("ran out of memory"), std::string::npos) << over.output;
    EXPECT_TRUE(logged("128 MiB of both in all its processes together")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(logged("of 128 MiB")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(logged(", ran out of memory")) << ::testing::PrintToString(lines);

    lines.clear();
    const CommandResult within = run(bounded, script(40));
    EXPECT_EQ(within.exitStatus, 0) << within.output;
    EXPECT_NE(within.output.find("done"), std::string::npos) << within.output;
    EXPECT_FALSE(logged("ran out of memory")) << ::testing::PrintToString(lines);
}

} // namespace
} // namespace pelrano
