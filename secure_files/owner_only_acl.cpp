/*
 * Builds the owner-only DACL. BuildOwnerOnlyAcl makes the LocalSystem SID on the stack and gets a
 * LocalAlloc'd copy of the token user's SID from GetCurrentUserSid. It then turns two GENERIC_ALL
 * entries from FullAccessFor into a new ACL with SetEntriesInAclW. Any failed step returns an
 * empty UniqueLocal.
 */
#include "secure_files/owner_only_acl.h"

#include <windows.h>
#include <aclapi.h>

namespace vandrel {

namespace {

EXPLICIT_ACCESS_W FullAccessFor(PSID sid, TRUSTEE_TYPE type) {
    EXPLICIT_ACCESS_W entry{};
    entry.grfAccessPermissions = GENERIC_ALL;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = type;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(sid);
    return entry;
}

}  // namespace

UniqueLocal GetCurrentUserSid() {
    UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return UniqueLocal();

    // The first call, with no buffer, only learns the size; failing with ERROR_INSUFFICIENT_BUFFER
    // is the expected outcome here.
    DWORD size = 0;
    if (!::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size) &&
        ::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return UniqueLocal();

    UniqueLocal info(::LocalAlloc(LPTR, size));
    if (!info || !::GetTokenInformation(token.get(), TokenUser, info.get(), size, &size)) return UniqueLocal();

    // This SID points into info, which is freed when the function returns, so it is copied into an
    // allocation of its own.
    PSID userSid = static_cast<TOKEN_USER*>(info.get())->User.Sid;
    const DWORD sidLength = ::GetLengthSid(userSid);
    UniqueLocal copy(::LocalAlloc(LPTR, sidLength));
    if (!copy || !::CopySid(sidLength, copy.get(), userSid)) return UniqueLocal();
    return copy;
}

UniqueLocal BuildOwnerOnlyAcl() {
    BYTE systemSid[SECURITY_MAX_SID_SIZE] = {};
    DWORD systemSidSize = sizeof systemSid;
    if (!::CreateWellKnownSid(WinLocalSystemSid, nullptr, systemSid, &systemSidSize)) return UniqueLocal();

    const UniqueLocal userSid = GetCurrentUserSid();
    if (!userSid) return UniqueLocal();

    EXPLICIT_ACCESS_W entries[2] = {
        FullAccessFor(systemSid, TRUSTEE_IS_WELL_KNOWN_GROUP),
        FullAccessFor(userSid.get(), TRUSTEE_IS_USER),
    };
    // SetEntriesInAclW fills this with a new ACL, which is then handed to UniqueLocal.
    PACL acl = nullptr;
    // Built fresh: nothing of an existing ACL is merged in.
    if (::SetEntriesInAclW(2, entries, nullptr, &acl) != ERROR_SUCCESS) return UniqueLocal();
    return UniqueLocal(acl);
}

}  // namespace vandrel
