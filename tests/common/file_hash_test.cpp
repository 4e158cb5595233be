// Work beside a caller: a file hashed on a thread of its own from the caller's handle, and work waited
// for within a time limit.
#include "common/file_hash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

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

}  // namespace
}  // namespace vandrel
