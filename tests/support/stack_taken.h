// How much stack a piece of work takes, for tests of walks whose depth the input chooses.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "common/unique_handle.h"
#include "tests/support/temp_dir.h"

namespace vandrel::test {

// The stack that work took on a thread of its own: the committed stack below the thread's frame is filled
// with a mark first, and the deepest byte no longer marked tells how far work went. A walk that recurses
// per folder level takes more with every level, and a tree thousands of levels deep (a package can hold
// one) exhausts the tool's stack, at every start's housekeeping again.
inline constexpr unsigned char kStackMark = 0xA5;

inline size_t StackTakenBy(const std::function<void()>& work) {
    struct Call {
        const std::function<void()>* work;
        size_t taken;
        static DWORD WINAPI Run(void* context) {
            Call& call = *static_cast<Call*>(context);
            volatile char here = 0;
            // A page below this frame: room for the calls made from here before work.
            unsigned char* const top = reinterpret_cast<unsigned char*>(reinterpret_cast<uintptr_t>(&here) - 4096);
            MEMORY_BASIC_INFORMATION stack{};
            ::VirtualQuery(top, &stack, sizeof stack);
            unsigned char* bottom = top;
            MEMORY_BASIC_INFORMATION below{};
            while (::VirtualQuery(bottom - 1, &below, sizeof below) && below.AllocationBase == stack.AllocationBase &&
                   below.State == MEM_COMMIT && !(below.Protect & PAGE_GUARD))
                bottom = static_cast<unsigned char*>(below.BaseAddress);
            for (unsigned char* byte = bottom; byte < top; ++byte) *static_cast<volatile unsigned char*>(byte) = kStackMark;
            (*call.work)();
            const unsigned char* reached = bottom;
            while (reached < top && *static_cast<const volatile unsigned char*>(reached) == kStackMark) ++reached;
            call.taken = static_cast<size_t>(top - reached);
            return 0;
        }
    } call{&work, 0};
    UniqueHandle thread(::CreateThread(nullptr, 0, &Call::Run, &call, 0, nullptr));
    EXPECT_TRUE(thread);
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread.get(), 120000));
    return call.taken;
}

// Makes depth nested folders "d" below root (ending in a backslash; made first when missing) with the file
// fw_V1.img holding bottom at the bottom: a tree as deep as a package may bring. The bottom folder's path
// (in its extended form), or empty when a level could not be made. Wine resolves the whole path again at
// every level, so a tree deep enough to exhaust a stack would take minutes: measure the stack instead.
inline std::wstring MakeDeepTree(const std::wstring& root, int depth, const std::string& bottom) {
    std::wstring folder = L"\\\\?\\" + root;
    if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return {};
    for (int level = 0; level < depth; ++level) {
        folder += L"d\\";
        if (!::CreateDirectoryW(folder.c_str(), nullptr)) return {};
    }
    return WriteFileBytes(folder + L"fw_V1.img", bottom) ? folder : std::wstring();
}

}  // namespace vandrel::test
