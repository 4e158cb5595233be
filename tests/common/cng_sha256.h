// SHA-256 through CNG (bcrypt.dll from System32), as the system computes it: the reference the tool's own
// SHA-256 is checked against in the tests and timed against in the benchmark.
#pragma once

#include <cstddef>
#include <string>

namespace vandrel::test {

class CngSha256 {
public:
    CngSha256();
    ~CngSha256();
    CngSha256(const CngSha256&) = delete;
    CngSha256& operator=(const CngSha256&) = delete;

    // False when CNG could not provide the hash; every later call then fails.
    bool ok() const { return hash_ != nullptr; }
    bool Update(const void* data, size_t size);
    // 64 lower-case hexadecimal digits of everything passed to Update; empty on failure.
    std::wstring FinishHex();

private:
    void* algorithm_ = nullptr;  // BCRYPT_ALG_HANDLE
    void* hash_ = nullptr;       // BCRYPT_HASH_HANDLE
};

}  // namespace vandrel::test
