/*
 * Computes SHA-256 through bcrypt.dll functions looked up by name at run time. The constructor
 * opens a SHA-256 provider and one hash object, Update feeds bytes into that object, and FinishHex
 * ends it and returns the digest as hex. After FinishHex the hash handle is null, so later calls
 * fail. The destructor releases whichever handles are still held.
 */
#include "tests/common/cng_sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include "common/system_library.h"
#include "common/text.h"

namespace vandrel::test {

namespace {

template <class Function>
Function Cng(const char* name) {
    return SystemFunction<Function>(L"bcrypt.dll", name);
}

}  // namespace

CngSha256::CngSha256() {
    const auto open = Cng<decltype(&::BCryptOpenAlgorithmProvider)>("BCryptOpenAlgorithmProvider");
    const auto create = Cng<decltype(&::BCryptCreateHash)>("BCryptCreateHash");
    if (!open || !create) return;
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(open(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return;
    algorithm_ = algorithm;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // The provider is kept even when the hash object cannot be made, so the destructor still
    // closes it.
    if (BCRYPT_SUCCESS(create(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) hash_ = hash;
}

CngSha256::~CngSha256() {
    if (hash_) Cng<decltype(&::BCryptDestroyHash)>("BCryptDestroyHash")(hash_);
    if (algorithm_) Cng<decltype(&::BCryptCloseAlgorithmProvider)>("BCryptCloseAlgorithmProvider")(algorithm_, 0);
}

bool CngSha256::Update(const void* data, size_t size) {
    // The function is looked up only on the first call and reused afterwards.
    static const auto hashData = Cng<decltype(&::BCryptHashData)>("BCryptHashData");
    return hash_ && hashData &&
           BCRYPT_SUCCESS(hashData(hash_, static_cast<PUCHAR>(const_cast<void*>(data)), static_cast<ULONG>(size), 0));
}

std::wstring CngSha256::FinishHex() {
    static const auto finish = Cng<decltype(&::BCryptFinishHash)>("BCryptFinishHash");
    UCHAR digest[32] = {};
    if (!hash_ || !finish || !BCRYPT_SUCCESS(finish(hash_, digest, sizeof digest, 0))) return {};
    // A finished hash object cannot take more data. It is destroyed here and nulled so the
    // destructor does not destroy it a second time.
    Cng<decltype(&::BCryptDestroyHash)>("BCryptDestroyHash")(hash_);
    hash_ = nullptr;
    std::wstring hex;
    // Each byte gives two lower-case digits, for example 0x0a gives "0a", so the 32 bytes give 64
    // characters.
    for (UCHAR byte : digest) hex += Format(L"%02x", byte);
    return hex;
}

}  // namespace vandrel::test
