// hidden-process-probe HANDLE [token]: a child for the hidden-start tests. Writes a byte to HANDLE (a
// handle value of its parent's, in decimal): it arrives only when that handle was inherited. Then writes
// to its standard output ("progress", or with "token" the facts of its own token, see token_facts.h) and
// exits with 0 when that worked and the output is no console, 1 otherwise.
// hidden-process-probe --wait: a helper that keeps running (a minute at most) until it is ended.
// hidden-process-probe --read-input: reads its standard input to the end; 0 when it was empty.
// hidden-process-probe --environment FILE: writes its whole environment into FILE, one variable a line.
#include <windows.h>

#include <cwchar>
#include <string>

#include "tests/common/token_facts.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 && argc != 3) return 2;
    if (std::wcscmp(argv[1], L"--wait") == 0) {
        ::Sleep(60000);
        return 0;
    }
    if (std::wcscmp(argv[1], L"--read-input") == 0) {
        char byte = 0;
        DWORD read = 0;
        const BOOL got = ::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &read, nullptr);
        return !got || read == 0 ? 0 : 1;  // a pipe without writer fails with ERROR_BROKEN_PIPE: its end
    }
    if (std::wcscmp(argv[1], L"--environment") == 0 && argc == 3) {
        std::wstring lines;
        wchar_t* block = ::GetEnvironmentStringsW();
        for (const wchar_t* entry = block; entry && *entry; entry += std::wcslen(entry) + 1) lines += entry + std::wstring(L"\n");
        ::FreeEnvironmentStringsW(block);
        const HANDLE file = ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 1;
        DWORD written = 0;
        const BOOL wrote = ::WriteFile(file, lines.data(), static_cast<DWORD>(lines.size() * sizeof(wchar_t)), &written,
                                       nullptr);
        ::CloseHandle(file);
        return wrote ? 0 : 1;
    }
    DWORD written = 0;
    const auto parentHandle = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(std::wcstoull(argv[1], nullptr, 10)));
    ::WriteFile(parentHandle, "x", 1, &written, nullptr);

    std::string report = "progress";
    if (argc == 3 && std::wcscmp(argv[2], L"token") == 0) {
        HANDLE token = nullptr;
        report = ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) ? vandrel::test::TokenFacts(token)
                                                                                 : "unreadable";
        if (token) ::CloseHandle(token);
    }
    report += "\r\n";
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    const bool console = ::GetConsoleMode(output, &mode) != FALSE;
    const bool wrote = ::WriteFile(output, report.data(), static_cast<DWORD>(report.size()), &written, nullptr) &&
                       written == report.size();
    return !console && wrote ? 0 : 1;
}
