// Marking a folder so that the files made in it from then on are encrypted for the user (EFS).
#pragma once

#include <string>

namespace vandrel {

// Marks folder for EFS where the volume offers it; nothing happens where it does not (FAT, no EFS, Wine).
// The platform takes a name only: call it only on a folder the tool has just made inside its own labelled
// workspace, where nothing below the tool can rename or replace it.
void MarkFolderForEncryption(const std::wstring& folder);

}  // namespace vandrel
