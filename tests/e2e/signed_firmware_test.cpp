// Start Writing with signed and unsigned firmware through the real window: a signature that vouches for
// the very bytes goes on and says who signed; any other signature file ends the run before the device is
// touched, with nothing decrypted left behind; no signature goes on unless the machine's policy wants one.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

#include "common/text.h"
#include "tests/e2e/history_reader.h"
#include "tests/e2e/write_run_fixture.h"
#include "tests/support/firmware_policy.h"
#include "tests/support/firmware_signing.h"
#include "tests/support/sha256_hex.h"

namespace vandrel::test {
namespace {

bool AnyDeviceWritten() {
    for (const ListedDevice& device : ListVirtualDevices())
        if (device.written) return true;
    return false;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

bool AnyLineHas(const std::vector<std::wstring>& lines, const std::wstring& part) {
    for (const std::wstring& line : lines)
        if (line.find(part) != std::wstring::npos) return true;
    return false;
}

struct SignatureCase {
    const char* name;
    bool pickedImage;  // fw_V1.img itself rather than the package
    // Makes the signature file (or none) beside firmware, and whatever else the case needs.
    std::function<bool(const std::wstring& firmware, const std::wstring& folder)> prepare;
    bool policy;
    // Expected: written, or the box's text begins with this.
    bool written;
    const wchar_t* boxStart;
    const wchar_t* lineHas;
    const wchar_t* signatureColumn;
    const wchar_t* resultCode;
};

std::ostream& operator<<(std::ostream& out, const SignatureCase& c) { return out << c.name; }

bool WriteText(const std::wstring& path, const std::string& text) { return WriteFileBytes(path, text); }

const SignatureCase kCases[] = {
    {"Valid", false, [](const std::wstring& f, const std::wstring&) { return SignFirmwareFile(f); }, false, true,
     nullptr, L"The firmware is signed by Vandrel test key (tests only) (key \"vandrel-test-key\"", L"vandrel-test-key",
     L"written"},
    {"ValidPickedImage", true, [](const std::wstring& f, const std::wstring&) { return SignFirmwareFile(f); }, true,
     true, nullptr, L"and verified.", L"vandrel-test-key", L"written"},
    {"PackageChangedByOneByteAfterSigning", false,
     [](const std::wstring& f, const std::wstring&) {
         if (!SignFirmwareFile(f)) return false;
         std::string bytes = ReadFileBytes(f);
         bytes[bytes.size() / 2] ^= 0x01;
         return WriteFileBytes(f, bytes);
     },
     false, false, L"The firmware is not the maker's", L"it was made for another file", L"not valid",
     L"signature-not-valid"},
    {"PickedImageChangedAfterSigning", true,
     [](const std::wstring& f, const std::wstring&) {
         if (!SignFirmwareFile(f)) return false;
         return WriteFileBytes(f, ReadFileBytes(f) + "x");
     },
     false, false, L"The firmware is not the maker's", L"it was made for another file", L"not valid",
     L"signature-not-valid"},
    {"KeyTheToolDoesNotCarry", false,
     [](const std::wstring& f, const std::wstring&) { return SignFirmwareFile(f, TestSigner::kUnknownKey); }, false,
     false, L"The firmware is not the maker's", L"which this tool does not carry", L"not valid",
     L"signature-not-valid"},
    {"SignatureOfAnotherFile", false,
     [](const std::wstring& f, const std::wstring& folder) {
         const std::wstring other = folder + L"\\other.bin";
         if (!WriteFileBytes(other, "another firmware") || !SignFirmwareFile(other)) return false;
         return ::CopyFileW((other + L".sig").c_str(), (f + L".sig").c_str(), FALSE) != FALSE;
     },
     false, false, L"The firmware is not the maker's", L"it was made for another file", L"not valid",
     L"signature-not-valid"},
    {"TruncatedSignatureFile", false,
     [](const std::wstring& f, const std::wstring&) {
         if (!SignFirmwareFile(f)) return false;
         const std::string text = ReadFileBytes(f + L".sig");
         return WriteText(f + L".sig", text.substr(0, text.size() - 20));
     },
     false, false, L"The firmware is not the maker's", L"it is not a firmware signature file", L"not valid",
     L"signature-not-valid"},
    {"GarbageSignatureFile", false,
     [](const std::wstring& f, const std::wstring&) { return WriteText(f + L".sig", std::string(300, '\x9c')); }, false,
     false, L"The firmware is not the maker's", L"it is not a firmware signature file", L"not valid",
     L"signature-not-valid"},
    {"SignatureFileLargerThanOneCanBe", false,
     [](const std::wstring& f, const std::wstring&) {
         return SignFirmwareFile(f) && WriteText(f + L".sig", ReadFileBytes(f + L".sig") + std::string(5000, '\n'));
     },
     false, false, L"The firmware is not the maker's", L"it is larger than a signature file can be", L"not valid",
     L"signature-not-valid"},
    {"UnsignedWithoutPolicy", false, [](const std::wstring&, const std::wstring&) { return true; }, false, true,
     nullptr, L"The firmware is not signed: there is no signature file", L"unsigned", L"written"},
    {"UnsignedWithPolicy", false, [](const std::wstring&, const std::wstring&) { return true; }, true, false,
     L"This computer accepts only firmware signed by its maker", nullptr, L"unsigned", L"unsigned-refused"},
    {"SignedWithPolicy", false, [](const std::wstring& f, const std::wstring&) { return SignFirmwareFile(f); }, true,
     true, nullptr, L"and verified.", L"vandrel-test-key", L"written"},
};

class SignedFirmwareTest : public WriteRunTest, public ::testing::WithParamInterface<SignatureCase> {};

TEST_P(SignedFirmwareTest, OnlyWhatTheSignatureVouchesForIsWritten) {
    const SignatureCase& c = GetParam();
    std::wstring firmware = package_;
    if (c.pickedImage) {
        firmware = folder_ / L"fw_V1.img";
        ASSERT_TRUE(WriteFileBytes(firmware, images_[L"fw_V1.img"]));
    }
    ASSERT_TRUE(c.prepare(firmware, folder_.path()));
    const std::string written = ReadFileBytes(firmware);
    std::unique_ptr<FirmwarePolicyGuard> policy;
    if (c.policy) {
        policy = std::make_unique<FirmwarePolicyGuard>();
        ASSERT_TRUE(policy->set());
    }
    const std::vector<HistoryRow> before = ReadHistory(HistoryPath());

    ASSERT_TRUE(Start());
    const std::wstring device = devices_.Plug(L"--pid 0x110B --upgrade-ms 200");
    ASSERT_FALSE(device.empty());
    SetFirmwarePath(firmware);
    const MessageBoxInfo box = StartWritingAndReadBox();
    const std::vector<std::wstring> lines = MessageLines();
    if (c.written) {
        EXPECT_EQ(L"Write successful", box.text);
        EXPECT_EQ(images_[L"fw_V1.img"], Flash(device));
    } else {
        EXPECT_EQ(L"Error", box.caption);
        EXPECT_EQ(0u, box.text.find(c.boxStart)) << Narrow(box.text);
        EXPECT_NE(std::wstring::npos, box.text.find(L"Nothing was written.")) << Narrow(box.text);
        EXPECT_FALSE(AnyDeviceWritten());
        EXPECT_TRUE(UnpackedImagesLeft().empty());
    }
    if (c.lineHas) {
        std::wstring all;
        for (const std::wstring& line : lines) all += line + L"\n";
        EXPECT_TRUE(AnyLineHas(lines, c.lineHas)) << Narrow(c.lineHas) << " among\n" << Narrow(all);
    }
    ASSERT_TRUE(tool_->WaitUntilReady());
    CloseAndExpectExit();

    std::vector<HistoryRow> rows = ReadHistory(HistoryPath());
    ASSERT_EQ(before.size() + 1, rows.size());
    EXPECT_EQ(c.signatureColumn, rows.back().at(L"signature"));
    EXPECT_EQ(c.resultCode, rows.back().at(L"result code"));
    // The package's hash is read beside its unpacking: a run refused before that has none.
    if (!c.pickedImage && !rows.back().at(L"firmware SHA-256").empty()) {
        EXPECT_EQ(Sha256Hex(written), rows.back().at(L"firmware SHA-256"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SignedFirmwareTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SignatureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vandrel::test
