#include "benchmarks/raw_work.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "benchmarks/bench_clock.h"
#include "benchmarks/bench_images.h"
#include "common/crc32.h"
#include "common/hidden_process.h"
#include "common/unique_handle.h"
#include "package/package_password.h"
#include "tests/support/temp_dir.h"
#include "tool-driver/window_driver.h"
#include "secure_files/file_content.h"

namespace vandrel::bench {
namespace {

using test::TempDir;

// Where each CRC-32 goes, so that none is left uncomputed.
volatile uint32_t g_crcKept = 0;

// Runs 7-Zip with arguments in folder as the tool does; true when it ended with 0.
bool Run7za(const std::wstring& arguments, const std::wstring& folder) {
    const UniqueHandle sevenZip = StartHidden(L"\"" + driving::BinFolder() + L"7-Zip\\7z.exe\" " + arguments, folder,
                                              HelperRights::kRestricted);
    DWORD exitCode = 1;
    return sevenZip && ::WaitForSingleObject(sevenZip.get(), INFINITE) == WAIT_OBJECT_0 &&
           ::GetExitCodeProcess(sevenZip.get(), &exitCode) && exitCode == 0;
}

}  // namespace

bool MeasureRawWork(const std::wstring& package, RawWork& raw) {
    TempDir out;
    const int64_t start = Now();
    if (!Run7za(L"x \"" + package + L"\" -p" + kPackagePassword + L" -y -o\"" + out.path() + L"\"", out.path()))
        return false;
    const int64_t extracted = Now();
    if (!::CopyFileW((out / L"fw_V1.img").c_str(), (out / L"copy.img").c_str(), FALSE)) return false;
    const int64_t copied = Now();
    UniqueFile copy(::CreateFileW((out / L"copy.img").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!copy || !::FlushFileBuffers(copy.get())) return false;
    const int64_t flushed = Now();
    // The tool runs it beside the extraction; alone, it shows how much work that adds beside it.
    if (!Run7za(L"l -slt -sccUTF-8 -p" + std::wstring(kPackagePassword) + L" \"" + package + L"\"", out.path()))
        return false;
    raw.sevenZip = Seconds(start, extracted);
    raw.copy = Seconds(extracted, copied);
    raw.flush = Seconds(copied, flushed);
    raw.listing = Seconds(flushed, Now());
    return true;
}

double CrcSeconds(uint32_t mib) {
    static const std::string source = [] {
        std::string bytes(16 << 20, '\0');
        uint64_t state = 0x2545F4914F6CDD1Dull;
        FillRandom(bytes, state);
        return bytes;
    }();
    std::string block(kFileBlockBytes, '\0');
    const uint64_t bytes = static_cast<uint64_t>(mib) << 20;
    int64_t spent = 0;
    uint32_t crc = 0;
    for (uint64_t at = 0; at < bytes; at += kFileBlockBytes) {
        const size_t size = static_cast<size_t>(std::min<uint64_t>(kFileBlockBytes, bytes - at));
        std::memcpy(&block[0], source.data() + at % source.size(), size);
        const int64_t before = Now();
        crc = UpdateCrc32(crc, block.data(), size);
        spent += Now() - before;
    }
    g_crcKept = crc;
    return Seconds(0, spent);
}

}  // namespace vandrel::bench
