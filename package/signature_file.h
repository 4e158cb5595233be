// The signature file beside a firmware file (NAME.sig beside NAME): from the user's folder, so read as the
// firmware is, by one hold of the file and beside the dialog's thread, and never more than a signature
// file can be.
#pragma once

#include <windows.h>

#include <string>

#include "common/message_pump.h"

namespace vandrel {

// NAME.sig for the firmware file NAME.
std::wstring SignatureFilePath(const std::wstring& firmwarePath);

struct SignatureFileRead {
    enum class State {
        kAbsent,      // there is none
        kRead,        // content holds it whole
        kTooLarge,    // larger than a signature file can be (package/firmware_signature.h)
        kStalled,     // its open or read did not return within the stall limit
        kUnreadable,  // there, but it cannot be opened or read: error says why
    };
    State state = State::kAbsent;
    std::string content;
    DWORD error = ERROR_SUCCESS;
};

// Reads path, held from its open until it is read: nobody can change it meanwhile.
SignatureFileRead ReadSignatureFile(const std::wstring& path, MessagePump& pump);

}  // namespace vandrel
