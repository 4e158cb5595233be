#include "secure_files/folder_encryption.h"

#include <windows.h>

#include "secure_files/path_form.h"

namespace vandrel {

void MarkFolderForEncryption(const std::wstring& folder) {
    // Result ignored: encryption is a second line of protection behind the folder's access list and label.
    ::EncryptFileW(ExtendedPath(WithoutTrailingBackslash(folder)).c_str());
}

}  // namespace vandrel
