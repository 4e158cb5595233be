/*
 * Runs virtual-transmitter.exe from the binary folder as a child process and turns its output into
 * results. RunTransmitter is the one path: it captures standard output and error through pipes,
 * keeps the caller's messages pumped and kills the child at the deadline. The other functions
 * build a command line and read the exit code and output. PluggedDevices and RockusbServiceGuard
 * tie plugged devices and the service's presence to an object's lifetime.
 */
#include "tests/support/virtual_transmitter_client.h"
#include "tests/support/driving.h"

#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cwctype>

#include "common/unique_handle.h"

namespace vandrel::test {

namespace {

constexpr DWORD kPumpSliceMs = 20;

// Reads what the pipe holds without blocking.
void Drain(HANDLE pipe, std::string& into) {
    // Reads no more than PeekNamedPipe reports, so ReadFile never waits. Stops on an empty or
    // broken pipe, or on a read that gives nothing.
    DWORD available = 0;
    while (::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        char block[4096];
        DWORD read = 0;
        if (!::ReadFile(pipe, block, sizeof block < available ? sizeof block : available, &read, nullptr) ||
            read == 0)
            return;
        into.append(block, read);
    }
}

// Dispatches every queued message so the calling thread's windows stay responsive while the child
// runs.
void PumpMessages() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

bool MakePipe(UniqueHandle& readEnd, UniqueHandle& writeEnd) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    if (!::CreatePipe(&r, &w, &inherit, 0)) return false;
    readEnd.reset(r);
    writeEnd.reset(w);
    return ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0) != FALSE;  // only the child's end is inherited
}

// Always gives at least one part: "a\tb" gives {"a","b"}, "a\n" gives {"a",""} and empty text
// gives {""}.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

}  // namespace

ProcessRun RunTransmitter(const std::wstring& arguments, DWORD timeoutMs) {
    ProcessRun run;
    UniqueHandle outRead, outWrite, errRead, errWrite;
    if (!MakePipe(outRead, outWrite) || !MakePipe(errRead, errWrite)) return run;
    STARTUPINFOW startup{sizeof startup};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = outWrite.get();
    startup.hStdError = errWrite.get();
    std::wstring commandLine = L"\"" + BinFolder() + L"virtual-transmitter.exe\" " + arguments;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &info))
        return run;
    run.started = true;
    ProcessHandles started(info);
    UniqueHandle& process = started.process;
    // The parent drops its copies of the write ends so only the child holds them.
    outWrite.reset();
    errWrite.reset();

    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    HANDLE waitOn = process.get();
    for (;;) {
        // Waits in 20 ms slices and wakes early on input or the child's exit. Both pipes are
        // drained every slice so the child never blocks on a full pipe.
        const DWORD woken = ::MsgWaitForMultipleObjects(1, &waitOn, FALSE, kPumpSliceMs, QS_ALLINPUT);
        PumpMessages();
        Drain(outRead.get(), run.out);
        Drain(errRead.get(), run.err);
        if (woken == WAIT_OBJECT_0) break;
        // At the deadline the child is killed and run comes back started but not finished, with
        // whatever output arrived so far.
        if (::GetTickCount64() > deadline) {
            ::TerminateProcess(process.get(), 1);
            ::WaitForSingleObject(process.get(), 5000);
            return run;
        }
    }
    // Output written just before exit is still in the pipes, so it is drained once more.
    Drain(outRead.get(), run.out);
    Drain(errRead.get(), run.err);
    run.finished = ::GetExitCodeProcess(process.get(), &run.exitCode) != FALSE;
    return run;
}

std::vector<ListedDevice> ParseDeviceList(const std::string& output) {
    std::vector<ListedDevice> devices;
    // Lines may end in CRLF or LF. Lines without exactly nine tab-separated fields, blank ones
    // included, are skipped.
    for (std::string line : Split(output, '\n')) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> f = Split(line, '\t');
        if (f.size() != 9) continue;
        ListedDevice d;
        d.instanceId = Widen(f[0]);
        // Vendor and product ids are hexadecimal, and mode and layer decimal. Unparsable text
        // reads as 0.
        d.vendorId = static_cast<uint16_t>(std::strtoul(f[1].c_str(), nullptr, 16));
        d.productId = static_cast<uint16_t>(std::strtoul(f[2].c_str(), nullptr, 16));
        d.mode = std::strtoul(f[3].c_str(), nullptr, 10);
        d.layer = std::strtoul(f[4].c_str(), nullptr, 10);
        d.service = f[5] == "-" ? std::wstring() : Widen(f[5]);
        d.version = f[6];
        d.interrupted = f[7] == "interrupted";
        // Field 7 is "-", "interrupted" or the written size. "4096" gives written, a writtenSize
        // of 4096 and sha256 from field 8. The other two leave the size 0 and sha256 empty.
        d.written = f[7] != "-" && !d.interrupted;
        d.writtenSize = d.written ? std::strtoull(f[7].c_str(), nullptr, 10) : 0;
        d.sha256 = d.written ? f[8] : std::string();
        devices.push_back(std::move(d));
    }
    return devices;
}

std::vector<ListedDevice> ListVirtualDevices() {
    const ProcessRun run = RunTransmitter(L"list");
    // An empty list means either no devices or a failed run.
    if (!run.finished || run.exitCode != 0) return {};
    return ParseDeviceList(run.out);
}

bool FindListedDevice(const std::wstring& instanceId, ListedDevice& found) {
    for (ListedDevice& device : ListVirtualDevices()) {
        if (device.instanceId == instanceId) {
            found = std::move(device);
            return true;
        }
    }
    return false;
}

std::wstring VirtualFlashPath(const std::wstring& instanceId) {
    wchar_t common[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common))) return {};
    std::wstring name = instanceId;
    // Each character that is not a letter or digit becomes '_', so USB\VID_1\2 maps to
    // USB_VID_1_2.flash.
    for (wchar_t& c : name)
        if (!iswalnum(c)) c = L'_';
    return std::wstring(common) + L"\\VirtualTransmitter\\" + name + L".flash";
}

namespace {

// For the set-up commands that are idempotent (service install and remove, unplug --all): Wine's service
// manager and device tree now and then refuse a call while they are busy with another process's, seen as a
// failed exit with nothing said. Such a command is tried again a few times, and every failure is told with
// all that is known of it.
bool RunTransmitterAgainIfRefused(const std::wstring& arguments) {
    // Four tries with pauses of 200, 400 and 600 ms between them, 1.2 s in all, and no pause after
    // the last.
    constexpr int kAttempts = 4;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        const ProcessRun run = RunTransmitter(arguments);
        if (run.finished && run.exitCode == 0) return true;
        std::fprintf(stderr, "virtual-transmitter %ls, attempt %d: %s, exit code %lu, error output: %s\n",
                     arguments.c_str(), attempt, !run.started ? "not started" : run.finished ? "failed" : "did not end",
                     static_cast<unsigned long>(run.exitCode), run.err.c_str());
        if (attempt < kAttempts) ::Sleep(200 * attempt);
    }
    return false;
}

}  // namespace

std::wstring PlugVirtualDevice(const std::wstring& options) {
    const ProcessRun run = RunTransmitter(L"plug " + options);
    if (!run.finished || run.exitCode != 0) return {};
    // The output is taken as the new instance id once trailing CR and LF are cut.
    std::string id = run.out;
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
    return Widen(id);
}

bool UnplugVirtualDevice(const std::wstring& instanceId) {
    const ProcessRun run = RunTransmitter(L"unplug \"" + instanceId + L"\"");
    if (run.finished && run.exitCode == 0) return true;
    std::fprintf(stderr, "virtual-transmitter unplug %s: %s (exit code %lu)\n", run.finished ? "failed" : "did not end",
                 run.err.c_str(), static_cast<unsigned long>(run.exitCode));
    return false;
}

bool UnplugAllVirtualDevices() { return RunTransmitterAgainIfRefused(L"unplug --all"); }

PluggedDevices::~PluggedDevices() {
    for (const std::wstring& id : plugged_) UnplugVirtualDevice(id);
}

std::wstring PluggedDevices::Plug(const std::wstring& options) {
    std::wstring id = PlugVirtualDevice(options);
    // Only a successful plug is recorded, so the destructor never unplugs an empty id.
    if (!id.empty()) plugged_.push_back(id);
    return id;
}

bool PluggedDevices::Unplug(const std::wstring& instanceId) {
    // Drops the first record of that id, then unplugs whether or not it was recorded.
    for (auto it = plugged_.begin(); it != plugged_.end(); ++it) {
        if (*it == instanceId) {
            plugged_.erase(it);
            break;
        }
    }
    return UnplugVirtualDevice(instanceId);
}

bool RockusbServiceExists() {
    UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return false;
    // Any failure to open the service manager or the service reads as absent.
    UniqueService service(::OpenServiceW(manager.get(), L"rockusb", SERVICE_QUERY_STATUS));
    return static_cast<bool>(service);
}

RockusbServiceGuard::RockusbServiceGuard() : existed_(RockusbServiceExists()) {}

RockusbServiceGuard::~RockusbServiceGuard() {
    // Acts only when presence changed: it reinstalls a service that existed and is gone, and
    // removes one that was absent and now exists.
    if (RockusbServiceExists() != existed_) existed_ ? Install() : Remove();
}

bool RockusbServiceGuard::Install() { return RunTransmitterAgainIfRefused(L"service install"); }

bool RockusbServiceGuard::Remove() { return RunTransmitterAgainIfRefused(L"service remove"); }

}  // namespace vandrel::test
