#include "secure_files/integrity_label.h"

#include <windows.h>

namespace vandrel {

UniqueLocal BuildHighIntegrityLabel(DWORD policy) {
    BYTE highSid[SECURITY_MAX_SID_SIZE] = {};
    DWORD highSidSize = sizeof highSid;
    if (!::CreateWellKnownSid(WinHighLabelSid, nullptr, highSid, &highSidSize)) return UniqueLocal();

    const DWORD aclSize = sizeof(ACL) + sizeof(SYSTEM_MANDATORY_LABEL_ACE) - sizeof(DWORD) + ::GetLengthSid(highSid);
    UniqueLocal acl(::LocalAlloc(LPTR, aclSize));
    PACL label = static_cast<PACL>(acl.get());
    if (!label || !::InitializeAcl(label, aclSize, ACL_REVISION)) return UniqueLocal();
    // No execute up always: nothing below High may run what lies in the tool's folders as if it were its own.
    if (!::AddMandatoryAce(label, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                           policy | SYSTEM_MANDATORY_LABEL_NO_EXECUTE_UP, highSid))
        return UniqueLocal();
    return acl;
}

}  // namespace vandrel
