// Start Writing with signed and unsigned firmware through the real window: a signature that vouches for
// the very bytes, as what the run writes them (a package, or an image for the transmitter's hardware
// version), goes on and says who signed; any other signature file ends the run before the device is
// touched, with nothing decrypted left behind, also when the file was renamed to pass for something else; no
// signature goes on unless the machine's policy wants one, and a policy value of another type than a DWORD
// wants one.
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

// The machine's policy during a case.
enum class Policy {
    kNone,
    kDwordOne,  // RequireSignedFirmware = 1, as the user guide says
    kTextOne,   // a REG_SZ "1", a common slip: it requires signed firmware too
};

struct SignatureCase {
    const char* name;
    bool pickedImage;  // fw_V1.img itself rather than the package
    // Makes the signature file (or none) beside firmware, and whatever else the case needs.
    std::function<bool(const std::wstring& firmware, const std::wstring& folder)> prepare;
    Policy policy;
    // Expected: written, or the box's text begins with this.
    bool written;
    const wchar_t* boxStart;
    const wchar_t* lineHas;
    const wchar_t* signatureColumn;
    const wchar_t* resultCode;
    // The name the firmware and its signature file are given after prepare, as a distributor or an
    // attacker renames them (null: as they are).
    const wchar_t* renamedTo = nullptr;
    // The transmitter plugged for the run (null: a V1 transmitter, product id 0x110B).
    const wchar_t* device = nullptr;
};

std::ostream& operator<<(std::ostream& out, const SignatureCase& c) { return out << c.name; }

bool WriteText(const std::wstring& path, const std::string& text) { return WriteFileBytes(path, text); }

bool SignAsPackage(const std::wstring& f, const std::wstring&) { return SignFirmwareFile(f, AsPackage()); }
bool SignAsImageForV1(const std::wstring& f, const std::wstring&) { return SignFirmwareFile(f, AsImage(1)); }

const SignatureCase kCases[] = {
    {"Valid", false, SignAsPackage, Policy::kNone, true, nullptr,
     L"The firmware is signed by Vandrel test key (tests only) (key \"vandrel-test-key\"", L"vandrel-test-key",
     L"written"},
    {"ValidPickedImage", true, SignAsImageForV1, Policy::kDwordOne, true, nullptr, L"as an image for V1 and verified.",
     L"vandrel-test-key", L"written"},
    {"PackageChangedByOneByteAfterSigning", false,
     [](const std::wstring& f, const std::wstring&) {
         if (!SignFirmwareFile(f, AsPackage())) return false;
         std::string bytes = ReadFileBytes(f);
         bytes[bytes.size() / 2] ^= 0x01;
         return WriteFileBytes(f, bytes);
     },
     Policy::kNone, false, L"The firmware is not the maker's", L"it was made for another file", L"not valid",
     L"signature-not-valid"},
    {"PickedImageChangedAfterSigning", true,
     [](const std::wstring& f, const std::wstring&) {
         if (!SignFirmwareFile(f, AsImage(1))) return false;
         return WriteFileBytes(f, ReadFileBytes(f) + "x");
     },
     Policy::kNone, false, L"The firmware is not the maker's", L"it was made for another file", L"not valid",
     L"signature-not-valid"},
    {"KeyTheToolDoesNotCarry", false,
     [](const std::wstring& f, const std::wstring&) { return SignFirmwareFile(f, AsPackage(), TestSigner::kUnknownKey); },
     Policy::kNone, false, L"The firmware is not the maker's", L"which this tool does not carry", L"not valid",
     L"signature-not-valid"},
    {"SignatureOfAnotherFile", false,
     [](const std::wstring& f, const std::wstring& folder) {
         const std::wstring other = folder + L"\\other.bin";
         if (!WriteFileBytes(other, "another firmware") || !SignFirmwareFile(other, AsPackage())) return false;
         return ::CopyFileW((other + L".sig").c_str(), (f + L".sig").c_str(), FALSE) != FALSE;
     },
     Policy::kNone, false, L"The firmware is not the maker's", L"it was made for another file", L"not valid",
     L"signature-not-valid"},
    {"TruncatedSignatureFile", false,
     [](const std::wstring& f, const std::wstring&) {
         if (!SignFirmwareFile(f, AsPackage())) return false;
         const std::string text = ReadFileBytes(f + L".sig");
         return WriteText(f + L".sig", text.substr(0, text.size() - 20));
     },
     Policy::kNone, false, L"The firmware is not the maker's", L"it is not a firmware signature file", L"not valid",
     L"signature-not-valid"},
    {"GarbageSignatureFile", false,
     [](const std::wstring& f, const std::wstring&) { return WriteText(f + L".sig", std::string(300, '\x9c')); },
     Policy::kNone, false, L"The firmware is not the maker's", L"it is not a firmware signature file", L"not valid",
     L"signature-not-valid"},
    {"SignatureFileLargerThanOneCanBe", false,
     [](const std::wstring& f, const std::wstring&) {
         return SignFirmwareFile(f, AsPackage()) &&
                WriteText(f + L".sig", ReadFileBytes(f + L".sig") + std::string(5000, '\n'));
     },
     Policy::kNone, false, L"The firmware is not the maker's", L"it is larger than a signature file can be", L"not valid",
     L"signature-not-valid"},
    {"UnsignedWithoutPolicy", false, [](const std::wstring&, const std::wstring&) { return true; }, Policy::kNone, true,
     nullptr, L"The firmware is not signed: there is no signature file", L"unsigned", L"written"},
    {"UnsignedWithPolicy", false, [](const std::wstring&, const std::wstring&) { return true; }, Policy::kDwordOne,
     false, L"This computer accepts only firmware signed by its maker",
     L"Signed firmware is required on this computer: its policy RequireSignedFirmware is the DWORD 1.", L"unsigned",
     L"unsigned-refused"},
    {"UnsignedWithPolicyAsText", false, [](const std::wstring&, const std::wstring&) { return true; }, Policy::kTextOne,
     false, L"This computer accepts only firmware signed by its maker",
     L"its policy RequireSignedFirmware is a value of type REG_SZ, not a DWORD", L"unsigned", L"unsigned-refused"},
    {"SignedWithPolicy", false, SignAsPackage, Policy::kDwordOne, true, nullptr,
     L"as a package and verified. Signed firmware is required on this computer: its policy RequireSignedFirmware is "
     L"the DWORD 1.",
     L"vandrel-test-key", L"written"},
    // What the signature says the file is goes with it through a rename, and the run goes by it.
    {"SignedPackageRenamedAsImage", false, SignAsPackage, Policy::kDwordOne, false,
     L"The firmware is signed as a package, not as an image",
     L"signs the file as a package; this run would write it as an image.", L"not valid", L"signed-as-package",
     L"fw_V1.img"},
    {"SignedImageRenamedAsPackage", true, SignAsImageForV1, Policy::kNone, false,
     L"The firmware is signed as an image for V1, not as a package",
     L"signs the file as an image for V1; this run would unpack it as a package.", L"not valid", L"signed-as-image",
     L"fw.bin"},
    {"SignedPackageRenamedStaysValid", false, SignAsPackage, Policy::kDwordOne, true, nullptr,
     L"as a package and verified.", L"vandrel-test-key", L"written", L"Quorra2 firmware (mirror copy).7z"},
    {"ImageSignedForV1WithAV2Transmitter", true, SignAsImageForV1, Policy::kNone, false,
     L"The image is signed for V1, and the transmitter is V2",
     L"signs the file as an image for V1, and the transmitter is V2.", L"not valid", L"signed-for-other-version",
     nullptr, L"--pid 0x110F --upgrade-ms 200"},
    // Signatures of the first format, which says nothing of what the file is: for a package only.
    {"FirstFormatPackage", false, [](const std::wstring& f, const std::wstring&) {
         return SignFirmwareFile(f, AsFirstFormat()); }, Policy::kDwordOne, true, nullptr,
     L"in the first signature format, which does not say what the file is, and verified.", L"vandrel-test-key",
     L"written"},
    {"FirstFormatPickedImage", true, [](const std::wstring& f, const std::wstring&) {
         return SignFirmwareFile(f, AsFirstFormat()); }, Policy::kNone, false,
     L"The image's signature file is of the first format",
     L"is of the first format, which says neither what the file is nor which hardware version it is for",
     L"not valid", L"signature-without-kind"},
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
    if (c.renamedTo) {
        const std::wstring renamed = folder_ / c.renamedTo;
        ASSERT_TRUE(::MoveFileW(firmware.c_str(), renamed.c_str()));
        ASSERT_TRUE(::MoveFileW((firmware + L".sig").c_str(), (renamed + L".sig").c_str()));
        firmware = renamed;
    }
    const std::string written = ReadFileBytes(firmware);
    std::unique_ptr<FirmwarePolicyGuard> policy;
    if (c.policy == Policy::kDwordOne) policy = std::make_unique<FirmwarePolicyGuard>();
    if (c.policy == Policy::kTextOne)
        policy = std::make_unique<FirmwarePolicyGuard>(REG_SZ, std::vector<BYTE>{'1', 0, 0, 0});
    if (policy) {
        ASSERT_TRUE(policy->set());
    }
    const std::vector<HistoryRow> before = ReadHistory(HistoryPath());

    ASSERT_TRUE(Start());
    const std::wstring device = devices_.Plug(c.device ? c.device : L"--pid 0x110B --upgrade-ms 200");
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
