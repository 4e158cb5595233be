// firmware-signature-check: the tool's own parser and verifier on a signature file made elsewhere, for the
// test that scripts/sign-firmware.sh and the tool agree.
//   firmware-signature-check FILE [KEY-LIST]   checks FILE.sig against KEY-LIST, or the carried keys
//                                               (the development list); exit 0 when valid, 1 when not;
//                                               says what the signature says the file is
//   firmware-signature-check --sign FILE KIND  writes FILE.sig with the tests' signer (the test key), as
//                                               KIND: package, image N (two arguments), or first-format
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/sha256.h"
#include "common/unique_handle.h"
#include "package/firmware_signature.h"
#include "tests/support/firmware_signing.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace vandrel;

// The file's size and SHA-256; empty when it cannot be read.
std::wstring HashOf(const std::wstring& path, uint64_t& size) {
    const UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    return file ? Sha256OfHandle(file.get(), &size) : std::wstring();
}

int Check(const std::wstring& firmware, const wchar_t* keyList) {
    std::vector<FirmwareKey> keys = CarriedFirmwareKeys();
    if (keyList) {
        const std::optional<std::vector<FirmwareKey>> given = ParseFirmwareKeys(test::ReadFileBytes(keyList));
        if (!given) {
            std::printf("the key list does not read\n");
            return 1;
        }
        keys = *given;
    }
    const std::optional<FirmwareSignature> signature = ParseFirmwareSignature(test::ReadFileBytes(firmware + L".sig"));
    if (!signature) {
        std::printf("not a signature file\n");
        return 1;
    }
    const FirmwareKey* signer = nullptr;
    switch (CheckSignature(*signature, keys, &signer)) {
    case SignatureCheck::kUnknownKey: std::printf("unknown key %s\n", signature->keyId.c_str()); return 1;
    case SignatureCheck::kNotByTheKey: std::printf("not made by the key %s\n", signature->keyId.c_str()); return 1;
    case SignatureCheck::kValid: break;
    }
    uint64_t size = 0;
    const std::wstring sha256 = HashOf(firmware, size);
    if (sha256.empty() || !SignatureFitsFile(*signature, size, sha256)) {
        std::printf("signed for another file\n");
        return 1;
    }
    if (signature->kind == SignedKind::kPackage) {
        std::printf("valid: signed by %s as package\n", signer->id.c_str());
    } else if (signature->kind == SignedKind::kImage) {
        std::printf("valid: signed by %s as image V%d\n", signer->id.c_str(), signature->hardwareVersion);
    } else {
        std::printf("valid: signed by %s in the first format\n", signer->id.c_str());
    }
    return 0;
}

// KIND as --sign takes it; false when it is none.
bool SignedAsOf(int argc, wchar_t** argv, test::SignedAs& as) {
    const std::wstring kind = argv[3];
    if (argc == 4 && kind == L"package") as = test::AsPackage();
    else if (argc == 4 && kind == L"first-format") as = test::AsFirstFormat();
    else if (argc == 5 && kind == L"image") as = test::AsImage(_wtoi(argv[4]));
    else return false;
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    test::SignedAs as;
    if (argc >= 4 && std::wstring(argv[1]) == L"--sign" && SignedAsOf(argc, argv, as))
        return test::SignFirmwareFile(argv[2], as) ? 0 : 1;
    if (argc == 2 || argc == 3) return Check(argv[1], argc == 3 ? argv[2] : nullptr);
    std::printf("usage: firmware-signature-check FILE [KEY-LIST] | --sign FILE package|first-format|image N\n");
    return 2;
}
