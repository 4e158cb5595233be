#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

#include "common/named_objects.h"
#include "common/unique_handle.h"

namespace vandrel {
namespace {

std::wstring UniqueName(const wchar_t* stem) {
    return std::wstring(L"Local\\Vandrel.Test.") + stem + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
           std::to_wstring(::GetTickCount64());
}

// What another program may have made in the name beforehand decides what the room reports.
struct PlantedCase {
    const char* name;
    bool plant;             // an object of that name exists first
    bool plantAnEvent;      // of another kind than the mutex asked for
    const wchar_t* sddl;    // its security, or null for the default
    bool had;
    bool existed;
    DWORD error;
};

class NamedMutexTest : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(NamedMutexTest, SaysWhetherItMadeTheObjectFoundOneOrWasRefused) {
    const PlantedCase& c = GetParam();
    const std::wstring name = UniqueName(L"Mutex");
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (c.sddl) {
        ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &descriptor, nullptr));
    }
    const UniqueLocal heldDescriptor(descriptor);
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    UniqueHandle planted;
    if (c.plant) {
        planted.reset(c.plantAnEvent ? ::CreateEventW(&security, TRUE, FALSE, name.c_str())
                                     : ::CreateMutexW(&security, FALSE, name.c_str()));
        ASSERT_TRUE(planted);
    }

    const NamedObject mutex = MakeNamedMutex(name.c_str());

    EXPECT_EQ(c.had, static_cast<bool>(mutex.handle));
    EXPECT_EQ(c.existed, mutex.existed);
    EXPECT_EQ(c.error, mutex.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NamedMutexTest,
    ::testing::Values(PlantedCase{"New", false, false, nullptr, true, false, ERROR_SUCCESS},
                      PlantedCase{"MadeBefore", true, false, nullptr, true, true, ERROR_SUCCESS},
                      PlantedCase{"MadeBeforeRefusingEveryone", true, false, L"D:", false, false, ERROR_ACCESS_DENIED},
                      PlantedCase{"AnotherKindOfObject", true, true, nullptr, false, false, ERROR_INVALID_HANDLE}),
    [](const ::testing::TestParamInfo<PlantedCase>& info) { return info.param.name; });

void PrintTo(const PlantedCase& c, std::ostream* out) { *out << c.name; }

// A window of the tool's title counts only when its process runs at the level asked for: one below it,
// like a program of the user without elevation, is not the tool whatever its title. Wine runs every
// process at one level, so the level asked for is raised above this process's instead.
TEST(WindowsTitledAtLevel, CountsOnlyWindowsOfProcessesAtTheLevelAskedFor) {
    const std::wstring title = UniqueName(L"Window");
    const std::unique_ptr<HWND__, decltype(&::DestroyWindow)> window(
        ::CreateWindowExW(0, L"STATIC", title.c_str(), WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
        &::DestroyWindow);
    ASSERT_TRUE(window);
    const DWORD own = OwnIntegrityLevel();
    ASSERT_GE(own, static_cast<DWORD>(SECURITY_MANDATORY_MEDIUM_RID));

    EXPECT_EQ(std::vector<HWND>{window.get()}, WindowsTitledAtLevel(title, own)) << "found though hidden";
    EXPECT_TRUE(WindowsTitledAtLevel(title, own + 0x1000).empty());
    EXPECT_TRUE(WindowsTitledAtLevel(title + L"x", own).empty());
}

}  // namespace
}  // namespace vandrel
