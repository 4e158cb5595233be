/*
 * Tests for the firmware signature file, the key lists that check it, how a signature's kind fits
 * a run and a device, and the machine policy that requires signing. Judge chains
 * ParseFirmwareSignature, CheckSignature and SignatureFitsFile in that order, so each table case
 * can name the stage that turns a file away. The fixture builds one firmware and its signature as
 * an image for V1, and the cases derive variants with Replaced, WithCharacter, WithCrlf,
 * SignedPart and Resigned. Tests that read the machine policy remove it first, since it is state
 * of the whole machine that one test can leave for the next.
 */
#include "package/firmware_signature.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "common/text.h"
#include "package/firmware_authenticity.h"
#include "resources/resource.h"
#include "tests/support/firmware_policy.h"
#include "tests/support/firmware_signing.h"
#include "tests/support/recording_output.h"
#include "tests/support/sha256_hex.h"
#include "tests/support/temp_dir.h"

namespace vandrel::test {
namespace {

// Beside IDR_FIRMWARE_KEYS, this program carries the two files the development key list is made of
// (firmware_keys.rc.in).
constexpr int kMakerKeysResource = 9001;
// These ids must match the ones the resource script gives the two key files; the carried-keys test
// reads them through RcDataText.
constexpr int kTestKeysResource = 9002;

// The result of everything the tool asks of a signature file for one firmware file.
enum class Verdict { kValid, kNotASignatureFile, kUnknownKey, kNotByTheKey, kForAnotherFile };

// The array is indexed by the enum's value, so its names must stay in the order Verdict declares
// them; a new Verdict needs its name in the same place, or the index runs past the array's end.
const char* VerdictName(Verdict verdict) {
    constexpr const char* kNames[] = {"valid", "not a signature file", "unknown key", "not by the key",
                                      "for another file"};
    return kNames[static_cast<int>(verdict)];
}
// googletest finds PrintTo through argument-dependent lookup in this namespace, so a failing
// EXPECT_EQ on two verdicts prints their names rather than bare numbers.
void PrintTo(Verdict verdict, std::ostream* out) { *out << VerdictName(verdict); }

// The same steps in the same order as the command-line checker's Check. A file that does not parse
// never reaches the key check, and a file signed by a carried key for other bytes is told apart
// only after the key check passes. signer goes unchanged to CheckSignature; the valid cases read
// it to see which key signed.
Verdict Judge(const std::string& content, uint64_t size, const std::wstring& sha256,
              const std::vector<FirmwareKey>& keys, const FirmwareKey** signer = nullptr) {
    const std::optional<FirmwareSignature> signature = ParseFirmwareSignature(content);
    if (!signature) return Verdict::kNotASignatureFile;
    switch (CheckSignature(*signature, keys, signer)) {
    case SignatureCheck::kUnknownKey: return Verdict::kUnknownKey;
    case SignatureCheck::kNotByTheKey: return Verdict::kNotByTheKey;
    case SignatureCheck::kValid: break;
    }
    // For example, a signature over the 16 bytes "another firmware" parses and passes the key
    // check, but its size and hash differ from the fixture's 70008 bytes, so the verdict is
    // kForAnotherFile.
    return SignatureFitsFile(*signature, size, sha256) ? Verdict::kValid : Verdict::kForAnotherFile;
}

// Reads an RCDATA resource of this executable as bytes. Each step yields null when the one before
// failed, so an id the program does not carry gives an empty string rather than a crash.
std::string RcDataText(int id) {
    const HMODULE self = ::GetModuleHandleW(nullptr);
    HRSRC resource = ::FindResourceW(self, MAKEINTRESOURCEW(id), RT_RCDATA);
    HGLOBAL loaded = resource ? ::LoadResource(self, resource) : nullptr;
    const char* data = loaded ? static_cast<const char*>(::LockResource(loaded)) : nullptr;
    // The size comes from SizeofResource, not a terminator, so the text may hold any byte; a
    // resource's data stays mapped with its module, so nothing is released.
    return data ? std::string(data, ::SizeofResource(self, resource)) : std::string();
}

// Only the first occurrence is replaced. A marker that is absent records a non-fatal failure and
// leaves the text as it was, so a case cannot quietly test the unchanged file while claiming to
// test a change.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// text with the character at offset after the first marker set to c.
std::string WithCharacter(std::string text, const std::string& marker, size_t offset, char c) {
    const size_t at = text.find(marker);
    EXPECT_NE(std::string::npos, at) << marker;
    // at() throws std::out_of_range if marker plus offset runs past the end; with "signature: "
    // and offset 7 it changes the eighth hex digit of the signature.
    if (at != std::string::npos) text.at(at + marker.size() + offset) = c;
    return text;
}

// Every LF becomes CR LF, the last one too, giving the form a Windows editor would save.
std::string WithCrlf(const std::string& text) {
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
}

std::string UpperCase(std::string text) {
    // The cast to unsigned char keeps toupper defined for bytes above 127; only ASCII letters
    // change in the default C locale, which is all a hex digest holds.
    for (char& c : text) c = static_cast<char>(::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The signature file's lines without the signature line (each ending in LF).
std::string SignedPart(const std::string& file) { return file.substr(0, file.find("signature: ")); }

// lines (each ending in LF) with a valid signature of the test key over them.
std::string Resigned(const std::string& lines) { return lines + "signature: " + SignatureHex(lines) + "\n"; }

// Members initialise in declaration order and each uses the ones above it (size_ and sha256_ from
// firmware_, signed_ from all three), so reordering them would read members not yet built. Each
// test gets a fresh fixture.
class FirmwareSignatureTest : public ::testing::Test {
protected:
    // 70000 bytes plus the 8 of "firmware" make a firmware of 70008 bytes.
    const std::string firmware_ = std::string(70000, '\x5a') + "firmware";
    const uint64_t size_ = firmware_.size();
    const std::wstring sha256_ = Sha256Hex(firmware_);
    // Signed by the tests' signer as an image for hardware version 1, the form every edit below
    // starts from.
    const std::string signed_ = SignatureFileText(size_, sha256_, AsImage(1));
};

// Cases ending in "signed so" are re-signed by the test key after their edit, so the key check
// would pass and only the strict parser can turn them away; the other edits show that the
// signature covers every field it signs.
TEST_F(FirmwareSignatureTest, OnlyAnUnchangedStrictFileSignedByACarriedKeyForThisFileIsValid) {
    // If the signer gave nothing, every case below would be misjudged, so the test stops here.
    ASSERT_FALSE(signed_.empty());
    const std::string other = "another firmware";
    const std::string sizeLine = "size: " + std::to_string(size_) + "\n";
    // signatureLine begins at "signature: ", whose 11 characters put index 18 on the same digit
    // WithCharacter changes at offset 7; picking '1' when that digit is '0', and '0' otherwise,
    // makes sure the digit really differs.
    const std::string signatureLine = signed_.substr(signed_.find("signature: "));
    // Narrows the wide hash character by character, which keeps it intact because a hex digest is
    // ASCII.
    const std::string hexOfSha = std::string(sha256_.begin(), sha256_.end());
    struct Case {
        const char* name;
        std::function<std::string()> content;
        Verdict expected;
    };
    // Each case builds its content lazily, capturing the fixture by reference, and names the
    // verdict Judge must reach.
    const Case cases[] = {
        {"as signed", [&] { return signed_; }, Verdict::kValid},
        {"CRLF line ends", [&] { return WithCrlf(signed_); }, Verdict::kValid},
        {"no line end after the signature", [&] { return signed_.substr(0, signed_.size() - 1); }, Verdict::kValid},
        {"the SHA-256 in upper case, signed so",
         [&] { return Resigned(Replaced(SignedPart(signed_), hexOfSha, UpperCase(hexOfSha))); },
         Verdict::kValid},
        {"one digit of the size changed", [&] { return Replaced(signed_, sizeLine, "size: " +
                  std::to_string(size_ + 1) + "\n"); }, Verdict::kNotByTheKey},
        {"a digit of the signature changed",
         [&] { return WithCharacter(signed_, "signature: ", 7, signatureLine[18] == '0' ? '1' : '0'); },
         Verdict::kNotByTheKey},
        {"signed for another file", [&] { return SignatureFileText(other.size(), Sha256Hex(other), AsImage(1)); },
         Verdict::kForAnotherFile},
        {"a key no build carries",
         [&] { return SignatureFileText(size_, sha256_, AsImage(1), TestSigner::kUnknownKey); }, Verdict::kUnknownKey},
        {"a key no build carries, naming the test key",
         [&] { return Replaced(SignatureFileText(size_, sha256_, AsImage(1), TestSigner::kUnknownKey),
                               "vandrel-unknown-key", "vandrel-test-key"); }, Verdict::kNotByTheKey},
        // What the file is: signed, in one strict form.
        {"signed as a package", [&] { return SignatureFileText(size_, sha256_, AsPackage()); }, Verdict::kValid},
        {"signed as an image for V0", [&] { return SignatureFileText(size_, sha256_, AsImage(0)); }, Verdict::kValid},
        {"signed as an image for V99", [&] { return SignatureFileText(size_, sha256_, AsImage(99)); }, Verdict::kValid},
        {"the first format, without a kind", [&] { return SignatureFileText(size_, sha256_, AsFirstFormat()); },
         Verdict::kValid},
        {"the first format with CRLF line ends",
         [&] { return WithCrlf(SignatureFileText(size_, sha256_, AsFirstFormat())); }, Verdict::kValid},
        {"the kind changed from V1 to V2 after signing", [&] { return Replaced(signed_, "kind: image V1", "kind: image V2"); },
         Verdict::kNotByTheKey},
        {"the kind changed from image to package after signing",
         [&] { return Replaced(signed_, "kind: image V1", "kind: package"); }, Verdict::kNotByTheKey},
        {"the kind line taken out after signing", [&] { return Replaced(signed_, "kind: image V1\n", ""); },
         Verdict::kNotASignatureFile},
        {"the kind line taken out and the first line made the first format's, signed so", [&] {
             // Both changes together turn a second-format file into a first-format one, which is
             // valid; the next two cases make only one of them and must fail to parse.
             return Resigned(Replaced(Replaced(SignedPart(signed_), "kind: image V1\n", ""), "signature 2", "signature 1"));
         }, Verdict::kValid},
        {"the first format's first line with a kind line, signed so",
         [&] { return Resigned(Replaced(SignedPart(signed_), "signature 2", "signature 1")); },
         Verdict::kNotASignatureFile},
        {"the second format without its kind line, signed so",
         [&] { return Resigned(Replaced(SignedPart(signed_), "kind: image V1\n", "")); }, Verdict::kNotASignatureFile},
        {"the kind after the size, signed so", [&] {
             // The kind line moved below the size line, re-signed: the parser holds the fields to
             // one order, so the signature alone does not make it valid.
             return Resigned(Replaced(Replaced(SignedPart(signed_), "kind: image V1\n", ""), sizeLine,
                                      sizeLine + "kind: image V1\n"));
         }, Verdict::kNotASignatureFile},
        {"the kind twice, signed so",
         [&] { return Resigned(Replaced(SignedPart(signed_), "kind: image V1\n", "kind: image V1\nkind: image V1\n")); },
         Verdict::kNotASignatureFile},
        {"an image without a version, signed so",
         [&] { return Resigned(Replaced(SignedPart(signed_), "kind: image V1", "kind: image")); },
         Verdict::kNotASignatureFile},
        {"an image with V and no number, signed so",
         [&] { return Resigned(Replaced(SignedPart(signed_), "kind: image V1", "kind: image V")); },
         Verdict::kNotASignatureFile},
        {"a version with a leading zero, signed so",
         [&] { return Resigned(Replaced(SignedPart(signed_), "kind: image V1", "kind: image V01")); },
         Verdict::kNotASignatureFile},
        {"a version beyond 99, signed so",
         [&] { return Resigned(Replaced(SignedPart(signed_), "kind: image V1", "kind: image V100")); },
         Verdict::kNotASignatureFile},
        {"a lower-case v, signed so",
         [&] { return Resigned(Replaced(SignedPart(signed_), "kind: image V1", "kind: image v1")); },
         Verdict::kNotASignatureFile},
        {"two blanks before the version, signed so",
         [&] { return Resigned(Replaced(SignedPart(signed_), "kind: image V1", "kind: image  V1")); },
         Verdict::kNotASignatureFile},
        {"a version with a sign, signed so",
         [&] { return Resigned(Replaced(SignedPart(signed_), "kind: image V1", "kind: image V-1")); },
         Verdict::kNotASignatureFile},
        {"Package in capitals, signed so",
         [&] { return Resigned(Replaced(SignedPart(signed_), "kind: image V1", "kind: Package")); },
         Verdict::kNotASignatureFile},
        {"a package with a version, signed so",
         [&] { return Resigned(Replaced(SignedPart(signed_), "kind: image V1", "kind: package V1")); },
         Verdict::kNotASignatureFile},
        {"another kind, signed so",
         [&] { return Resigned(Replaced(SignedPart(signed_), "kind: image V1", "kind: bootloader")); },
         Verdict::kNotASignatureFile},
        {"a file name as the kind, signed so",
         [&] { return Resigned(Replaced(SignedPart(signed_), "kind: image V1", "kind: fw_V1.img")); },
         Verdict::kNotASignatureFile},
        {"cut in the signature", [&] { return signed_.substr(0, signed_.size() - 20); }, Verdict::kNotASignatureFile},
        {"cut after the SHA-256", [&] { return signed_.substr(0, signed_.find("signed: ")); },
         Verdict::kNotASignatureFile},
        {"garbage", [&] { return std::string("MZ\x90\0\x03\0\0\0\x04\0\0\0\xff\xff", 14) + firmware_.substr(0, 99); },
         Verdict::kNotASignatureFile},
        {"empty", [&] { return std::string(); }, Verdict::kNotASignatureFile},
        {"over the size limit", [&] { return signed_ + std::string(kMaxSignatureFileBytes, '\n'); },
         Verdict::kNotASignatureFile},
        {"a blank line after the signature", [&] { return signed_ + "\n"; }, Verdict::kNotASignatureFile},
        {"a line after the signature", [&] { return signed_ + "comment: none\n"; }, Verdict::kNotASignatureFile},
        {"a field repeated", [&] { return Resigned(Replaced(SignedPart(signed_), sizeLine, sizeLine + sizeLine)); },
         Verdict::kNotASignatureFile},
        {"fields out of order", [&] {
             // Removes the size line, then puts it back before "signed: ", so the fields appear in
             // another order while each is still present once.
             return Resigned(Replaced(Replaced(SignedPart(signed_), sizeLine, ""), "signed: ", sizeLine + "signed: "));
         }, Verdict::kNotASignatureFile},
        {"another first line", [&] { return Resigned(Replaced(SignedPart(signed_), "signature 2", "signature 3")); },
         Verdict::kNotASignatureFile},
        {"a byte order mark", [&] { return "\xEF\xBB\xBF" + signed_; }, Verdict::kNotASignatureFile},
        {"two blanks after a colon", [&] { return Replaced(signed_, "key: ", "key:  "); },
         Verdict::kNotASignatureFile},
        {"a non-hex digit in the SHA-256, signed so",
         [&] { return Resigned(WithCharacter(SignedPart(signed_), "sha256: ", 10, 'g')); },
         Verdict::kNotASignatureFile},
        {"a non-hex digit in the signature", [&] { return WithCharacter(signed_, "signature: ", 30, 'x'); },
         Verdict::kNotASignatureFile},
        {"a signature one digit short", [&] { return signed_.substr(0, signed_.size() - 2) + "\n"; },
         Verdict::kNotASignatureFile},
        {"a size with a sign, signed so", [&] { return Resigned(Replaced(SignedPart(signed_), "size: ", "size: +")); },
         Verdict::kNotASignatureFile},
        {"a size with a leading zero, signed so",
         [&] { return Resigned(Replaced(SignedPart(signed_), "size: ", "size: 0")); }, Verdict::kNotASignatureFile},
        {"a size beyond 64 bits, signed so",
         [&] { return Resigned(Replaced(SignedPart(signed_), sizeLine, "size: 18446744073709551616\n")); },
         Verdict::kNotASignatureFile},
        {"a day that does not exist, signed so", [&] {
             // The lines are copied so the replace below can edit them in place before re-signing.
             std::string lines = SignedPart(signed_);
             // find("signed: ") + 8 lands on the first character of the time, and the 10
             // characters replaced are its date, here set to a day the calendar lacks.
             return Resigned(lines.replace(lines.find("signed: ") + 8, 10, "2026-02-29"));
         }, Verdict::kNotASignatureFile},
        {"a time without its Z, signed so", [&] { return Resigned(Replaced(SignedPart(signed_), "Z\n", "\n")); },
         Verdict::kNotASignatureFile},
        {"a key id with a blank, signed so",
         [&] { return Resigned(Replaced(SignedPart(signed_), "vandrel-test-key", "vandrel test key")); },
         Verdict::kNotASignatureFile},
    };
    // Each content is built only when its case runs, so a failure names the case through
    // SCOPED_TRACE.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content = c.content();
        const FirmwareKey* signer = nullptr;
        // Always judged against the carried keys, which is why a signature by a key outside them
        // gives kUnknownKey.
        const Verdict verdict = Judge(content, size_, sha256_, CarriedFirmwareKeys(), &signer);
        EXPECT_EQ(c.expected, verdict);
        // Every valid case is signed by the test key, so the key that verified it must be the test
        // key.
        if (verdict == Verdict::kValid) {
            ASSERT_NE(nullptr, signer);
            EXPECT_EQ(L"Vandrel test key (tests only)", signer->name);
        }
    }
}

TEST_F(FirmwareSignatureTest, AParsedFileGivesItsFieldsAndTheLinesAsSignedWithLfWhateverItsLineEnds) {
    // Parsed from CRLF text, yet signedText must equal the LF form: line ends are made LF before
    // the signature is checked, which is why the CRLF case above is valid.
    const std::optional<FirmwareSignature> parsed = ParseFirmwareSignature(WithCrlf(signed_));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(2, parsed->format);
    EXPECT_EQ("vandrel-test-key", parsed->keyId);
    EXPECT_EQ(SignedKind::kImage, parsed->kind);
    EXPECT_EQ(1, parsed->hardwareVersion);
    EXPECT_EQ(size_, parsed->size);
    EXPECT_EQ(sha256_, parsed->sha256);
    // 20 characters hold a date, a 'T', an hour-minute-second and a closing 'Z' (10 + 1 + 8 + 1),
    // the form the verdict test below also replaces.
    EXPECT_EQ(20u, parsed->signedAt.size());
    EXPECT_NE(std::string::npos, signed_.find("signed: " + std::string(parsed->signedAt.begin(),
                                                                       parsed->signedAt.end()) + "\n"));
    EXPECT_EQ(64u, parsed->signature.size());
    EXPECT_EQ(SignedPart(signed_), parsed->signedText);
    // In the second format the kind line sits between the key line and the size line.
    EXPECT_EQ(0u, parsed->signedText.find("Vandrel firmware signature 2\nkey: vandrel-test-key\nkind: image V1\nsize: "));

    const std::string package = SignatureFileText(size_, sha256_, AsPackage());
    const std::optional<FirmwareSignature> asPackage = ParseFirmwareSignature(package);
    ASSERT_TRUE(asPackage);
    EXPECT_EQ(SignedKind::kPackage, asPackage->kind);
    // A package reports hardware version 0 as an image for V0 does, so only kind tells the two
    // apart.
    EXPECT_EQ(0, asPackage->hardwareVersion);

    const std::string first = SignatureFileText(size_, sha256_, AsFirstFormat());
    const std::optional<FirmwareSignature> firstFormat = ParseFirmwareSignature(WithCrlf(first));
    ASSERT_TRUE(firstFormat);
    EXPECT_EQ(1, firstFormat->format);
    // The first format has no kind line, so its kind is kUnsaid, and its signed text must hold no
    // "kind" at all.
    EXPECT_EQ(SignedKind::kUnsaid, firstFormat->kind);
    EXPECT_EQ(size_, firstFormat->size);
    EXPECT_EQ(sha256_, firstFormat->sha256);
    EXPECT_EQ(SignedPart(first), firstFormat->signedText);
    EXPECT_EQ(std::string::npos, firstFormat->signedText.find("kind"));
}

// The file must match the signed size and hash; the hash comparison ignores letter case.
TEST_F(FirmwareSignatureTest, TheFileMustHaveTheSignedSizeAndHashInEitherCase) {
    const std::optional<FirmwareSignature> parsed = ParseFirmwareSignature(signed_);
    ASSERT_TRUE(parsed);
    const std::wstring upper = AsciiUpper(sha256_);
    EXPECT_TRUE(SignatureFitsFile(*parsed, size_, sha256_));
    EXPECT_TRUE(SignatureFitsFile(*parsed, size_, upper));
    // One byte less, 70007 for 70008, is enough to refuse.
    EXPECT_FALSE(SignatureFitsFile(*parsed, size_ - 1, sha256_));
    EXPECT_FALSE(SignatureFitsFile(*parsed, size_, Sha256Hex("other")));
    // A hash of 63 digits or an empty one never fits, so a file that cannot be read and hashes to
    // empty is refused.
    EXPECT_FALSE(SignatureFitsFile(*parsed, size_, sha256_.substr(0, 63)));
    EXPECT_FALSE(SignatureFitsFile(*parsed, size_, L""));
}

// What the signature says the file is, against what the run does with it and the device it finds. The
// file's name plays no part: a renamed file keeps its signature, and its kind with it.
TEST_F(FirmwareSignatureTest, ASignatureFitsOnlyTheRunAndTheHardwareVersionItSays) {
    struct Case {
        const char* name;
        SignedAs as;
        FirmwareRun run;
        KindFit fit;
        std::vector<int> versionsThatFit;  // of V0, V1, V2
    };
    const Case cases[] = {
        {"a package's on a package run", AsPackage(), FirmwareRun::kPackage, KindFit::kFits, {0, 1, 2}},
        {"a package's on a picked image", AsPackage(), FirmwareRun::kPickedImage, KindFit::kSignedAsPackage, {0, 1, 2}},
        {"an image's for V1 on a picked image", AsImage(1), FirmwareRun::kPickedImage, KindFit::kFits, {1}},
        {"an image's for V2 on a picked image", AsImage(2), FirmwareRun::kPickedImage, KindFit::kFits, {2}},
        {"an image's for V0 on a picked image", AsImage(0), FirmwareRun::kPickedImage, KindFit::kFits, {0}},
        {"an image's on a package run", AsImage(1), FirmwareRun::kPackage, KindFit::kSignedAsImage, {1}},
        {"the first format's on a package run", AsFirstFormat(), FirmwareRun::kPackage, KindFit::kFits, {0, 1, 2}},
        {"the first format's on a picked image", AsFirstFormat(), FirmwareRun::kPickedImage, KindFit::kUnsaidForImage,
         {0, 1, 2}},
    };
    // Each kind is tried against one run and against hardware versions 0 to 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<FirmwareSignature> parsed = ParseFirmwareSignature(SignatureFileText(size_, sha256_, c.as));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(c.fit, SignatureFitsRun(*parsed, c.run));
        for (int version = 0; version <= 2; ++version) {
            // A version in versionsThatFit must fit, and any version left out must not, so each
            // row checks both ways.
            const bool fits = std::find(c.versionsThatFit.begin(), c.versionsThatFit.end(), version) !=
                              c.versionsThatFit.end();
            EXPECT_EQ(fits, SignatureFitsHardwareVersion(*parsed, version)) << "V" << version;
        }
    }
}

// The tool's verdict on a signature file beside the firmware, for each kind against each run and device:
// the outcome (its history code), the line that says why, and the history's signature column.
TEST(FirmwareAuthenticity, RefusesASignatureThatSaysTheFileIsSomethingElseThanTheRunWrites) {
    // With no policy set, the accepted cases must show the sentence that signed firmware is not
    // required.
    RemoveFirmwarePolicy();
    struct Case {
        const char* name;
        SignedAs as;
        FirmwareRun run;
        int deviceVersion;             // -1: no device is asked about
        const wchar_t* code;           // of the refusal; null: it goes on
        int outcomeVersion;            // the refusal's hardwareVersion
        const wchar_t* lineHas;        // a line of the refusal, or the verdict line
        const wchar_t* history;
    };
    const Case cases[] = {
        {"package run, package's", AsPackage(), FirmwareRun::kPackage, 2, nullptr, 0,
         L"signed now) as a package and verified.", L"vandrel-test-key"},
        {"picked image, image's for its device", AsImage(1), FirmwareRun::kPickedImage, 1, nullptr, 0,
         L"as an image for V1 and verified.", L"vandrel-test-key"},
        {"picked image, image's, no device yet", AsImage(1), FirmwareRun::kPickedImage, -1, nullptr, 0,
         L"as an image for V1 and verified.", L"vandrel-test-key"},
        {"package run, first format's", AsFirstFormat(), FirmwareRun::kPackage, 1, nullptr, 0,
         L"in the first signature format, which does not say what the file is, and verified.", L"vandrel-test-key"},
        {"a package renamed .img", AsPackage(), FirmwareRun::kPickedImage, -1, L"signed-as-package", 0,
         L"signs the file as a package; this run would write it as an image.", L"not valid"},
        {"an image renamed .bin", AsImage(2), FirmwareRun::kPackage, -1, L"signed-as-image", 2,
         L"signs the file as an image for V2; this run would unpack it as a package.", L"not valid"},
        {"picked image, first format's", AsFirstFormat(), FirmwareRun::kPickedImage, -1, L"signature-without-kind", 0,
         L"is of the first format, which says neither what the file is nor which hardware version", L"not valid"},
        {"picked image for V1, a V2 device", AsImage(1), FirmwareRun::kPickedImage, 2, L"signed-for-other-version", 1,
         L"signs the file as an image for V1, and the transmitter is V2.", L"not valid"},
        {"picked image for V2, a V0 device", AsImage(2), FirmwareRun::kPickedImage, 0, L"signed-for-other-version", 2,
         L"signs the file as an image for V2, and the transmitter is V0.", L"not valid"},
    };
    // One folder for all cases; the same path is written and signed anew in each, so no case sees
    // another's signature file.
    TempDir dir;
    const std::string firmware(5000, '\x33');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Named for neither kind: the name is not what the signature or the check goes by.
        const std::wstring path = dir / L"firmware";
        ASSERT_TRUE(WriteFileBytes(path, firmware));
        // SignFirmwareFile writes the signature beside the file, under its name plus ".sig".
        ASSERT_TRUE(SignFirmwareFile(path, c.as));
        FirmwareAuthenticity authenticity;
        RecordingOutput lines;
        // The steps run in the order the tool keeps: the signature file first, the bytes only if
        // it is accepted, then the device only if both are.
        Refusal refusal = authenticity.CheckSignatureFile(path, c.run, NoPump(), lines);
        if (!refusal) {
            EXPECT_TRUE(authenticity.IsSigned());
            // Gives the firmware's own hash as finished, so this step accepts and the cases differ
            // only in how kind and version fit.
            refusal = authenticity.CheckBytes(FileHash::State::kDone, Sha256Hex(firmware), firmware.size(), lines);
        }
        // A deviceVersion of -1 skips the device step, which is why an image signed for V1 passes
        // before any device is known.
        if (!refusal && c.deviceVersion >= 0) refusal = authenticity.FitsTheDevice(c.deviceVersion, lines);
        // The verdict line and every recorded line are joined so one search covers all the tool
        // said.
        std::wstring told = authenticity.VerdictLine();
        for (const std::wstring& line : lines.lines) told += L"\n" + line;
        // The verdict's time is the signing's: put in words for the comparison.
        const size_t at = told.find(L", signed 20");
        // The template literal's length, 9 characters of ", signed " plus the 20 of the time, is
        // the span replaced, so the expected lines need not know when the file was signed.
        if (at != std::wstring::npos) told.replace(at, std::wcslen(L", signed 2026-12-13T10:20:30Z"), L", signed now");
        // On failure the whole text is printed, to show which sentence came instead.
        EXPECT_NE(std::wstring::npos, told.find(c.lineHas)) << ::testing::PrintToString(told);
        EXPECT_EQ(c.history, authenticity.HistoryValue());
        if (!c.code) {
            EXPECT_FALSE(refusal) << ::testing::PrintToString(OutcomeCode(*refusal));
            // Accepted cases must also say the policy does not require signing, which holds
            // because the policy was removed before the loop.
            EXPECT_NE(std::wstring::npos, told.find(L"Signed firmware is not required on this computer"));
            continue;
        }
        ASSERT_TRUE(refusal);
        EXPECT_STREQ(c.code, OutcomeCode(*refusal));
        // The refusal names the file whose signature it refused and the hardware version that
        // signature gave.
        EXPECT_EQ(path, refusal->path);
        EXPECT_EQ(c.outcomeVersion, refusal->hardwareVersion);
        // Only cases that asked a device carry its version in the refusal.
        if (c.deviceVersion >= 0) {
            EXPECT_EQ(c.deviceVersion, refusal->deviceHardwareVersion);
        }
        // A refusal leaves nothing signed and no verdict line, so the caller asks for no hash.
        EXPECT_FALSE(authenticity.IsSigned()) << "a refused signature asks for no hash";
        EXPECT_TRUE(authenticity.VerdictLine().empty());
    }
}

// A key list can be well formed while its point is no point of the curve: 128 digits '1' parse as
// 64 bytes, and verifying with them fails as kNotByTheKey rather than as a parse error.
TEST_F(FirmwareSignatureTest, AKeyWhosePointIsNotOnTheCurveVerifiesNothing) {
    const std::optional<std::vector<FirmwareKey>> keys =
        ParseFirmwareKeys("key: vandrel-test-key\nname: Not a point\npublic: " + std::string(128, '1') + "\n");
    ASSERT_TRUE(keys);
    EXPECT_EQ(Verdict::kNotByTheKey, Judge(signed_, size_, sha256_, *keys));
}

// The file is named for a V2 image and signed as one, and its signature file must judge valid
// against the carried keys.
TEST(SignFirmwareFile, WritesASignatureFileBesideTheFileThatFitsIt) {
    TempDir dir;
    // 300000 bytes of one value, larger than the fixture's firmware.
    const std::string firmware(300000, '\x11');
    ASSERT_TRUE(WriteFileBytes(dir / L"fw_V2.img", firmware));
    ASSERT_TRUE(SignFirmwareFile(dir / L"fw_V2.img", AsImage(2)));
    EXPECT_EQ(Verdict::kValid, Judge(ReadFileBytes(dir / L"fw_V2.img.sig"), firmware.size(), Sha256Hex(firmware),
                                     CarriedFirmwareKeys()));
}

TEST(ParseFirmwareKeys, AWellFormedListGivesEveryKey) {
    const std::string x = std::string(64, 'a'), y = std::string(64, 'B');
    // Mixes CRLF and LF lines, comments and blank lines, a UTF-8 name, and a last line with no
    // line end; all must be accepted.
    const std::string list = "# two keys\r\n\r\nkey: maker.2026\r\nname: Olvast \xE3\x83\x95\xE3\x82\xA1\r\n"
                             "public: " + x + y + "\r\n# between keys\n\nkey: second_key-1\nname: Second\npublic: " +
                             y + x;
    const std::optional<std::vector<FirmwareKey>> keys = ParseFirmwareKeys(list);
    ASSERT_TRUE(keys);
    ASSERT_EQ(2u, keys->size());
    EXPECT_EQ("maker.2026", (*keys)[0].id);
    // The name is decoded from UTF-8 into a wide string, each three-byte sequence becoming one
    // wide character.
    EXPECT_EQ(L"Olvast \x30D5\x30A1", (*keys)[0].name);
    // 64 digits 'a' give 32 bytes 0xaa and 64 digits 'B' give 32 bytes 0xbb, so the point is x
    // then y and hex of either case is read.
    std::vector<uint8_t> point(32, 0xaa);
    point.insert(point.end(), 32, 0xbb);
    EXPECT_EQ(point, (*keys)[0].point);
    EXPECT_EQ("second_key-1", (*keys)[1].id);
    EXPECT_EQ(L"Second", (*keys)[1].name);
    EXPECT_EQ(64u, (*keys)[1].point.size());

    // A list of only comments and blank lines is an empty list, not a failure.
    const std::optional<std::vector<FirmwareKey>> none = ParseFirmwareKeys("# no keys yet\n\n");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// The good key before each fault must not survive: any malformed part gives no list at all.
TEST(ParseFirmwareKeys, AnyMalformedPartLeavesNothing) {
    // 128 hex digits make the 64-byte point the parser wants; one digit fewer fails.
    const std::string point = std::string(128, 'c');
    const std::string good = "key: good\nname: Good\npublic: " + point + "\n";
    struct Case {
        const char* name;
        std::string list;
    };
    const Case cases[] = {
        {"a name line missing", good + "key: other\npublic: " + point + "\n"},
        {"fields out of order", good + "name: Other\nkey: other\npublic: " + point + "\n"},
        {"a key cut short", good + "key: other\nname: Other\n"},
        {"a comment inside a key", good + "key: other\n# note\nname: Other\npublic: " + point + "\n"},
        {"a point one digit short", good + "key: other\nname: Other\npublic: " + point.substr(1) + "\n"},
        {"a non-hex digit in the point", good + "key: other\nname: Other\npublic: z" + point.substr(1) + "\n"},
        {"the same id twice", good + good},
        {"a blank in the id", good + "key: oth er\nname: Other\npublic: " + point + "\n"},
        {"an empty name", good + "key: other\nname: \npublic: " + point + "\n"},
        {"a name that is not UTF-8", good + "key: other\nname: \xff\xfe\npublic: " + point + "\n"},
        {"a control character in the name", good + "key: other\nname: Ot\x1bher\npublic: " + point + "\n"},
        {"a stray line", good + "trusted: yes\n"},
        {"a line of blanks", good + "  \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ParseFirmwareKeys(c.list));
    }
}

// This program carries the development key list, as a development build of the tool does, and the two
// files it is made of.
TEST(CarriedFirmwareKeys, ADevelopmentBuildCarriesTheMakersKeysAndTheTestKey) {
    // Both source files are read from this program's own resources and must parse.
    const std::optional<std::vector<FirmwareKey>> maker = ParseFirmwareKeys(RcDataText(kMakerKeysResource));
    const std::optional<std::vector<FirmwareKey>> test = ParseFirmwareKeys(RcDataText(kTestKeysResource));
    ASSERT_TRUE(maker);
    ASSERT_TRUE(test);
    const std::vector<FirmwareKey>& carried = CarriedFirmwareKeys();
    // Exactly two keys, the maker's first and the test key second, each with the point its source
    // file gives.
    ASSERT_EQ(2u, carried.size());
    EXPECT_EQ("olvast-firmware-2026", carried[0].id);
    EXPECT_EQ(L"Olvast firmware release key 2026", carried[0].name);
    EXPECT_EQ((*maker)[0].point, carried[0].point);
    EXPECT_EQ("vandrel-test-key", carried[1].id);
    EXPECT_EQ(L"Vandrel test key (tests only)", carried[1].name);
    EXPECT_EQ((*test)[0].point, carried[1].point);
    // Every call gives the same list object, so references to it stay valid.
    EXPECT_EQ(&carried, &CarriedFirmwareKeys());
    // The signer's built-in key is the one test-keys.txt gives.
    EXPECT_EQ(Verdict::kValid,
              Judge(SignatureFileText(5, Sha256Hex("12345"), AsPackage()), 5, Sha256Hex("12345"), *test));
}

// The policy as an administrator may leave it: only no value or the DWORD 0 lets unsigned firmware be
// written, so that a value meant to be on is never off by its number or its type; the sentence that heads a
// write's lines says how it was read.
TEST(MachineRequiresSignedFirmware, AnyDwordButZeroRequiresIt) {
    // keyThere false means the policy key itself is absent; REG_NONE with no data stands for a key
    // without the value.
    struct Case {
        const char* name;
        bool keyThere;
        DWORD type;
        std::vector<BYTE> data;
        bool required;
        const wchar_t* how;
    };
    const Case cases[] = {
        {"no key", false, REG_NONE, {}, false, L"is not required on this computer: its policy RequireSignedFirmware is not set."},
        {"key without the value", true, REG_NONE, {}, false, L"its policy RequireSignedFirmware is not set."},
        {"zero", true, REG_DWORD, {0, 0, 0, 0}, false, L"is not required on this computer: its policy RequireSignedFirmware is the DWORD 0."},
        {"one", true, REG_DWORD, {1, 0, 0, 0}, true, L"is required on this computer: its policy RequireSignedFirmware is the DWORD 1."},
        {"two", true, REG_DWORD, {2, 0, 0, 0}, true, L"is the DWORD 2."},
        {"all bits", true, REG_DWORD, {0xff, 0xff, 0xff, 0xff}, true, L"is the DWORD 4294967295."},
        {"a text that says 1", true, REG_SZ, {'1', 0, 0, 0}, true,
         L"is required on this computer: its policy RequireSignedFirmware is a value of type REG_SZ, not a DWORD, and "
         L"any value but the DWORD 0 requires it."},
        {"a text that says 0", true, REG_SZ, {'0', 0, 0, 0}, true, L"a value of type REG_SZ, not a DWORD"},
        {"an empty text", true, REG_SZ, {0, 0}, true, L"a value of type REG_SZ, not a DWORD"},
        {"a QWORD 1", true, REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, true, L"a value of type REG_QWORD, not a DWORD"},
        {"a QWORD 0", true, REG_QWORD, {0, 0, 0, 0, 0, 0, 0, 0}, true, L"a value of type REG_QWORD, not a DWORD"},
        {"four binary bytes of 1", true, REG_BINARY, {1, 0, 0, 0}, true, L"a value of type REG_BINARY, not a DWORD"},
        {"empty binary", true, REG_BINARY, {}, true, L"a value of type REG_BINARY, not a DWORD"},
        {"a DWORD of two bytes", true, REG_DWORD, {0, 0}, true, L"a value of type REG_DWORD of 2 bytes, not a DWORD"},
        {"a big-endian DWORD 0", true, REG_DWORD_BIG_ENDIAN, {0, 0, 0, 0}, true,
         L"a value of type REG_DWORD_BIG_ENDIAN, not a DWORD"},
        {"a multi-string", true, REG_MULTI_SZ, {'1', 0, 0, 0, 0, 0}, true, L"a value of type REG_MULTI_SZ, not a DWORD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before each case so no value from the case before is read.
        RemoveFirmwarePolicy();
        // The guard lives until the end of the iteration, so the value is still set when the
        // policy is read.
        std::unique_ptr<FirmwarePolicyGuard> policy;
        if (c.keyThere) {
            policy = std::make_unique<FirmwarePolicyGuard>(c.type, c.data);
            ASSERT_TRUE(policy->set());
        }
        const FirmwarePolicy read = MachineFirmwarePolicy();
        EXPECT_EQ(c.required, read.required);
        // Only a part of the sentence is compared where the rest repeats an earlier case, so each
        // case names just what sets it apart.
        EXPECT_NE(std::wstring::npos, read.how.find(c.how)) << ::testing::PrintToString(read.how);
    }
}

}  // namespace
}  // namespace vandrel::test
