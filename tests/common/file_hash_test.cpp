// Work beside a caller: a file hashed on a thread of its own from the caller's handle, and work waited
// for within a time limit.
#include "common/file_hash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/background_work.h"
#include "common/time_limited_work.h"
#include "common/unique_handle.h"

namespace vandrel {
namespace {

// A file in %TEMP% of size bytes of 'a', deleted with the object; held open for reading, sharing only
// reading, as the tool holds a package.
class HeldFile {
public:
    explicit HeldFile(size_t size) {
        wchar_t folder[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, folder);
        path_ = std::wstring(folder) + L"file_hash_test_" + std::to_wstring(::GetCurrentProcessId()) + L".bin";
        {
            const UniqueFile writer(::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
            const std::string block(1 << 20, 'a');
            for (size_t left = size; writer && left > 0;) {
                const DWORD part = static_cast<DWORD>(left < block.size() ? left : block.size());
                DWORD written = 0;
                if (!::WriteFile(writer.get(), block.data(), part, &written, nullptr)) break;
                left -= written;
            }
        }
        held_.reset(::CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    }
    ~HeldFile() {
        held_.reset();
        ::DeleteFileW(path_.c_str());
    }
    HANDLE get() const { return held_.get(); }
    bool ok() const { return static_cast<bool>(held_); }

private:
    std::wstring path_;
    UniqueFile held_;
};

TEST(FileHash, HashesTheHeldFileWhateverItsHoldersPositionAndFailsWithoutAFile) {
    const HeldFile file(1000000);
    ASSERT_TRUE(file.ok());
    ::SetFilePointer(file.get(), 12345, nullptr, FILE_BEGIN);  // the holder's own position does not matter
    FileHash hash(file.get());
    std::wstring sha256;
    uint64_t size = 0;
    ASSERT_EQ(FileHash::State::kDone, hash.Result(INFINITE, sha256, size));
    EXPECT_EQ(L"cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0", sha256);
    EXPECT_EQ(1000000u, size);

    FileHash none(nullptr);
    EXPECT_EQ(FileHash::State::kFailed, none.Result(INFINITE, sha256, size));
}

TEST(FileHash, OneNotDoneInTimeSaysSoAndItsEndStopsTheReading) {
    const HeldFile file(256u << 20);
    ASSERT_TRUE(file.ok());
    const ULONGLONG started = ::GetTickCount64();
    {
        FileHash hash(file.get());
        std::wstring sha256;
        uint64_t size = 0;
        EXPECT_EQ(FileHash::State::kNotInTime, hash.Result(0, sha256, size));
        EXPECT_TRUE(sha256.empty());
    }
    // Reading all of it takes seconds here; the end stops it between two blocks.
    EXPECT_LT(::GetTickCount64() - started, 2000u);
}

TEST(TimeLimitedWork, PastItsLimitTheWorkGoesOnAloneAndTheNextWaitsForIt) {
    std::atomic<int> done{0};
    const UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    {
        TimeLimitedWork work;
        EXPECT_FALSE(work.Run([&] { ::WaitForSingleObject(release.get(), INFINITE); ++done; }, 50, NoPump()));
        EXPECT_EQ(0, done.load());
        ::SetEvent(release.get());
        EXPECT_TRUE(work.Run([&] { ++done; }, INFINITE, NoPump()));
        EXPECT_EQ(2, done.load()) << "the work past its limit ended before the next one ran";
        EXPECT_FALSE(work.Run([&] { ::Sleep(200); ++done; }, 0, NoPump()));
    }
    EXPECT_EQ(3, done.load()) << "the object's end waits for the work";
}

// A pipe that nothing is written into until it is released: reads from it wait, as reads of a file on a
// share or a disk that stopped answering do.
class StalledFile {
public:
    StalledFile() {
        HANDLE read = nullptr, write = nullptr;
        if (::CreatePipe(&read, &write, nullptr, 0)) {
            read_.reset(read);
            write_.reset(write);
        }
    }
    HANDLE get() const { return read_.get(); }
    // Closing the writing end ends every read waiting on the pipe.
    void Release() { write_.reset(); }

private:
    UniqueFile read_;
    UniqueFile write_;
};

// A thread's body (a lambda has no stdcall form on 32-bit Windows): runs the step it owns.
DWORD WINAPI RunOwnedStep(LPVOID p) {
    const std::unique_ptr<std::function<void()>> step(static_cast<std::function<void()>*>(p));
    (*step)();
    return 0;
}

// Whether step returned within limitMs; one that does not is left running (the test fails, its program
// still ends).
bool ReturnsWithin(DWORD limitMs, std::function<void()> step) {
    auto* owned = new std::function<void()>(std::move(step));
    const UniqueHandle thread(::CreateThread(nullptr, 0, RunOwnedStep, owned, 0, nullptr));
    if (!thread) {
        delete owned;
        return false;
    }
    return ::WaitForSingleObject(thread.get(), limitMs) == WAIT_OBJECT_0;
}

TEST(FileHash, AFileWhoseReadsStallIsLetGoAtTheEndInsteadOfWaitedFor) {
    StalledFile file;
    ASSERT_TRUE(file.get());
    auto hash = std::make_unique<FileHash>(file.get());
    std::wstring sha256;
    uint64_t size = 0;
    EXPECT_EQ(FileHash::State::kNotInTime, hash->Result(100, sha256, size));
    EXPECT_TRUE(ReturnsWithin(30000, [&] { hash.reset(); })) << "the end waited for a read that never returns";
    file.Release();
}

TEST(TimeLimitedWork, AWorkThatNeverEndsHoldsUpNeitherTheNextWorkNorTheEnd) {
    const UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::mutex guard;
    std::vector<int> order;
    const auto ran = [&](int which) {
        const std::lock_guard<std::mutex> lock(guard);
        order.push_back(which);
    };
    auto work = std::make_unique<TimeLimitedWork>();
    EXPECT_FALSE(work->Run([&] { ::WaitForSingleObject(release.get(), INFINITE); ran(1); }, 50, NoPump()));
    EXPECT_TRUE(ReturnsWithin(30000, [&] { EXPECT_FALSE(work->Run([&] { ran(2); }, 50, NoPump())); }))
        << "the next work's caller waited for the stalled one";
    EXPECT_TRUE(ReturnsWithin(30000, [&] { work.reset(); })) << "the end waited for the stalled work";

    // Let go, the works still run, one after the other in the order given.
    ::SetEvent(release.get());
    for (int i = 0; i < 3000; ++i) {
        {
            const std::lock_guard<std::mutex> lock(guard);
            if (order.size() == 2) break;
        }
        ::Sleep(10);
    }
    const std::lock_guard<std::mutex> lock(guard);
    EXPECT_EQ((std::vector<int>{1, 2}), order);
}

// Work watched for progress: given up only when its progress stands still for the stall limit.
TEST(WaitWhileProgressing, EndsTheWaitOnlyForWorkThatStandsStill) {
    const DWORD previous = SetStallLimitMs(300);
    struct Case {
        const char* name;
        bool moving;
        DWORD expected;
    };
    const Case cases[] = {
        {"progress that keeps moving, longer than the limit", true, WAIT_OBJECT_0},
        {"progress that stands still", false, WAIT_TIMEOUT},
    };
    for (const Case& c : cases) {
        auto count = std::make_shared<std::atomic<uint64_t>>(0);
        const UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        const HANDLE event = release.get();
        const bool moving = c.moving;
        // Moves its count every 20 ms for 1.5 s (five stall limits), or stands still until released.
        const UniqueHandle thread(::CreateThread(
            nullptr, 0, RunOwnedStep,
            new std::function<void()>([count, moving, event] {
                if (moving)
                    for (int i = 0; i < 75; ++i) { ++*count; ::Sleep(20); }
                else
                    ::WaitForSingleObject(event, INFINITE);
            }),
            0, nullptr));
        ASSERT_TRUE(thread);
        EXPECT_EQ(c.expected, WaitWhileProgressing(thread.get(), [&] { return count->load(); }, NoPump())) << c.name;
        ::SetEvent(event);
        ::WaitForSingleObject(thread.get(), 5000);
    }
    SetStallLimitMs(previous);
}

}  // namespace
}  // namespace vandrel
