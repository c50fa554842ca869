/*
 * Tests the MachineInfo parsers on fixed /proc-style text, and the live Memory and LoadedModules
 * calls. ParseCpuInfo reads only the first processor block, and ParseMemInfo turns kB lines into
 * byte counts or nothing. ParseKernelRelease and VersionFromFileName pull numbers out of names.
 * LoadedModules lists modules with their path, load address and a main-program flag.
 */
#include "MachineInfo.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(MachineInfo, ProcessorFromTheFirstCpuInfoEntry)
{
    const char* text = "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i5\n"
                       "cpu MHz\t\t: 2095.998\nflags\t\t: fpu vme mmx sse\nfdiv_bug\t: no\n\n"
                       "processor\t: 1\nvendor_id\t: Other\n";
    const MachineInfo::TProcessor processor = MachineInfo::ParseCpuInfo(text);
    EXPECT_EQ(processor.vendor, "GenuineIntel");
    EXPECT_EQ(processor.modelName, "Intel(R) Core(TM) i5");
    EXPECT_EQ(processor.megahertz, 2100);
    EXPECT_TRUE(processor.mmx);
    EXPECT_FALSE(processor.fdivBug);
    // The flag list holds mmxext but not mmx, so the flag is matched as a whole word. A fdiv_bug
    // value of yes sets fdivBug.
    EXPECT_FALSE(MachineInfo::ParseCpuInfo("flags : fpu mmxext\nfdiv_bug : yes\n").mmx);
    EXPECT_TRUE(MachineInfo::ParseCpuInfo("flags : fpu mmxext\nfdiv_bug : yes\n").fdivBug);
    // Lines without a usable value are skipped, and an unreadable MHz figure leaves 0.
    EXPECT_EQ(MachineInfo::ParseCpuInfo("garbage\n:::\ncpu MHz : fast\n").megahertz, 0);
}

TEST(MachineInfo, MemoryFromMemInfo)
{
    const auto memory = MachineInfo::ParseMemInfo(
        "MemTotal:       2048000 kB\nMemFree: 10 kB\nMemAvailable:   1024000 kB\nSwapTotal: 1000 kB\nSwapFree: 400 kB\n");
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->totalPhysicalBytes, 2048000ull * 1024);
    EXPECT_EQ(memory->availablePhysicalBytes, 1024000ull * 1024);
    // Used memory is RAM total plus swap total, minus available RAM, minus free swap: (2048000 +
    // 1000 - 1024000 - 400) kB = 1024600 kB. MemFree plays no part.
    EXPECT_EQ(memory->usedBytes, (2048000ull + 1000 - 1024000 - 400) * 1024);
    EXPECT_FALSE(MachineInfo::ParseMemInfo("MemTotal: lots\n"));
    // A MemTotal too large for the byte count makes the whole result empty.
    EXPECT_FALSE(MachineInfo::ParseMemInfo("MemTotal: 99999999999999999999999 kB\nMemAvailable: 1 kB\n"));
    EXPECT_TRUE(MachineInfo::Memory());
}

TEST(MachineInfo, KernelReleaseNumbers)
{
    const auto version = MachineInfo::ParseKernelRelease("6.1.0-18-amd64");
    EXPECT_EQ(version.major, 6);
    EXPECT_EQ(version.minor, 1);
    EXPECT_EQ(version.patch, 0);
    EXPECT_EQ(MachineInfo::ParseKernelRelease("5.98").minor, 98);
    EXPECT_EQ(MachineInfo::ParseKernelRelease("weird").major, 0);
}

TEST(MachineInfo, VersionFromSharedObjectNames)
{
    const std::pair<const char*, const char*> table[] = {
        {"libssl.so.3", "3"}, {"libQt6Core.so.6.4.2", "6.4.2"}, {"libc.so.6", "6"},
        {"customer", nullptr}, {"libfoo.so", nullptr}, {"libfoo.so.", nullptr}, {"libfoo.so.1..2", nullptr},
        {"libfoo.so.1a", nullptr},
    };
    for (const auto& [name, version] : table) {
        const auto found = MachineInfo::VersionFromFileName(name);
        if (version)
            EXPECT_EQ(found.value_or("none"), version) << name;
        else
            EXPECT_FALSE(found) << name;
    }
}

TEST(MachineInfo, LoadedModulesInAscendingAddressWithTheProgramAmongThem)
{
    const auto modules = MachineInfo::LoadedModules();
    // At least the test program and libc are expected.
    ASSERT_GE(modules.size(), 2u);
    EXPECT_TRUE(std::is_sorted(modules.begin(), modules.end(),
                               [](const auto& a, const auto& b) { return a.loadAddress < b.loadAddress; }));
    const auto program = std::find_if(modules.begin(), modules.end(), [](const auto& m) { return m.mainProgram; });
    ASSERT_NE(program, modules.end());
    EXPECT_NE(program->path.find("hvl_platform_os_tests"), std::string::npos);
    EXPECT_TRUE(std::any_of(modules.begin(), modules.end(),
                            [](const auto& m) { return m.path.find("libc.so") != std::string::npos; }));
}
