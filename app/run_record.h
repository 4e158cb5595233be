// What the history will say of one write run or version read, gathered while it goes: its fields, the
// message list's lines and the package's hash.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/history_record.h"
#include "common/file_hash.h"

namespace vandrel {

class RunRecord {
public:
    // Opens the record: now, the tool's version, the action ("write" or "version read").
    explicit RunRecord(const wchar_t* action);

    // The device a write or read went to: its product id and the instance at the library's layer.
    void SetDevice(uint16_t productId, uint32_t layer);
    // A line of the message list that belongs to the run; from any thread.
    void AddLine(const std::wstring& line);
    // The lines so far, taken out of the record.
    std::vector<std::wstring> TakeLines();

    // Everything but the lines, the result and the duration, filled as the run goes.
    HistoryRecord fields;
    ULONGLONG started = 0;
    // The firmware package's SHA-256, read beside its unpacking from the file held for it.
    std::unique_ptr<FileHash> firmwareHash;

private:
    std::mutex linesGuard_;
    std::vector<std::wstring> lines_;
};

}  // namespace vandrel
