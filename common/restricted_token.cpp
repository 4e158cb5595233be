#include "common/restricted_token.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace vandrel {

namespace {

// Whether sid is one of sids.
bool IsOneOf(PSID sid, const std::vector<PSID>& sids) {
    for (PSID one : sids)
        if (::EqualSid(sid, one)) return true;
    return false;
}

// Makes user the owner of what token's programs make where that owner would be a group it only denies
// (an elevated token's default is Administrators); false when that is needed and fails.
bool KeepOwnerOutOf(HANDLE token, const std::vector<PSID>& denied, PSID user) {
    const std::vector<BYTE> owner = TokenInformation(token, TokenOwner);
    if (owner.empty()) return false;
    if (!IsOneOf(reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner, denied)) return true;
    TOKEN_OWNER userOwner{user};
    return ::SetTokenInformation(token, TokenOwner, &userOwner, sizeof userOwner) != FALSE;
}

// Whether sid is a privileged group that Windows leaves out of (makes deny-only in) a user's unelevated
// token: BUILTIN's privileged aliases, the local administrator account's group, a domain's administrator
// and controller groups.
bool IsPrivilegedWellKnownGroup(PSID sid) {
    static const SID_IDENTIFIER_AUTHORITY kNt = SECURITY_NT_AUTHORITY;
    if (!::IsValidSid(sid) || std::memcmp(::GetSidIdentifierAuthority(sid), &kNt, sizeof kNt) != 0) return false;
    const BYTE count = *::GetSidSubAuthorityCount(sid);
    if (count == 0) return false;
    const DWORD first = *::GetSidSubAuthority(sid, 0);
    const DWORD last = *::GetSidSubAuthority(sid, count - 1);
    if (count == 1) return first == 114;  // S-1-5-114: a local account that is an administrator
    static const DWORD kBuiltinAliases[] = {
        DOMAIN_ALIAS_RID_ADMINS,      DOMAIN_ALIAS_RID_POWER_USERS,       DOMAIN_ALIAS_RID_ACCOUNT_OPS,
        DOMAIN_ALIAS_RID_SYSTEM_OPS,  DOMAIN_ALIAS_RID_PRINT_OPS,         DOMAIN_ALIAS_RID_BACKUP_OPS,
        DOMAIN_ALIAS_RID_RAS_SERVERS, DOMAIN_ALIAS_RID_PREW2KCOMPACCESS, DOMAIN_ALIAS_RID_NETWORK_CONFIGURATION_OPS,
        DOMAIN_ALIAS_RID_CRYPTO_OPERATORS};
    // 498 and 521 are the enterprise's and the domain's read-only controllers (not every header names them).
    static const DWORD kDomainGroups[] = {
        498, DOMAIN_GROUP_RID_ADMINS, DOMAIN_GROUP_RID_CONTROLLERS, DOMAIN_GROUP_RID_CERT_ADMINS,
        DOMAIN_GROUP_RID_SCHEMA_ADMINS, DOMAIN_GROUP_RID_ENTERPRISE_ADMINS, DOMAIN_GROUP_RID_POLICY_ADMINS, 521};
    const auto holds = [last](const auto& rids) { return std::find(std::begin(rids), std::end(rids), last) != std::end(rids); };
    if (count == 2 && first == SECURITY_BUILTIN_DOMAIN_RID) return holds(kBuiltinAliases);
    if (count == 5 && first == SECURITY_NT_NON_UNIQUE) return holds(kDomainGroups);
    return false;
}

// Whether groups holds sid as a group its programs can act as (present, and not only denying).
bool CarriesUsable(const TOKEN_GROUPS& groups, PSID sid) {
    for (DWORD i = 0; i < groups.GroupCount; ++i)
        if (::EqualSid(groups.Groups[i].Sid, sid) && !(groups.Groups[i].Attributes & SE_GROUP_USE_FOR_DENY_ONLY))
            return true;
    return false;
}

// The groups of the user's unelevated token, linked to this elevated one; empty when this token is not
// an elevated one of a split pair (UAC off, the built-in Administrator) or the link cannot be read.
std::vector<BYTE> LinkedUnelevatedGroups(HANDLE own) {
    TOKEN_ELEVATION_TYPE type{};
    DWORD size = 0;
    if (!::GetTokenInformation(own, TokenElevationType, &type, sizeof type, &size) || type != TokenElevationTypeFull)
        return {};
    TOKEN_LINKED_TOKEN link{};
    if (!::GetTokenInformation(own, TokenLinkedToken, &link, sizeof link, &size) || !link.LinkedToken) return {};
    const UniqueHandle linked(link.LinkedToken);
    return TokenInformation(linked.get(), TokenGroups);
}

// Every privilege of token but change-notify (held by every account: it only skips traversal checks).
std::vector<LUID_AND_ATTRIBUTES> PrivilegesBeyondChangeNotify(HANDLE token) {
    std::vector<LUID_AND_ATTRIBUTES> beyond;
    const std::vector<BYTE> info = TokenInformation(token, TokenPrivileges);
    LUID changeNotify{};
    if (info.empty() || !::LookupPrivilegeValueW(nullptr, SE_CHANGE_NOTIFY_NAME, &changeNotify)) return beyond;
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(info.data());
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
        const LUID luid = privileges->Privileges[i].Luid;
        if (luid.LowPart != changeNotify.LowPart || luid.HighPart != changeNotify.HighPart)
            beyond.push_back({luid, 0});
    }
    return beyond;
}

// True when token lets its programs act as none of denied: each, where present, only denies.
bool OnlyDenies(HANDLE token, const std::vector<PSID>& denied) {
    const std::vector<BYTE> info = TokenInformation(token, TokenGroups);
    if (info.empty()) return false;
    const auto& groups = *reinterpret_cast<const TOKEN_GROUPS*>(info.data());
    for (PSID sid : denied)
        if (CarriesUsable(groups, sid)) return false;
    return true;
}

// An access list of two entries, SYSTEM and user, each with every right; empty on failure.
std::vector<BYTE> UserAndSystemAcl(PSID user) {
    BYTE system[SECURITY_MAX_SID_SIZE] = {};
    DWORD systemSize = sizeof system;
    if (!::CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize)) return {};
    const DWORD entry = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD);
    std::vector<BYTE> acl(sizeof(ACL) + 2 * entry + ::GetLengthSid(system) + ::GetLengthSid(user));
    auto* list = reinterpret_cast<PACL>(acl.data());
    if (!::InitializeAcl(list, static_cast<DWORD>(acl.size()), ACL_REVISION) ||
        !::AddAccessAllowedAce(list, ACL_REVISION, GENERIC_ALL, system) ||
        !::AddAccessAllowedAce(list, ACL_REVISION, GENERIC_ALL, user))
        return {};
    return acl;
}

}  // namespace

std::vector<BYTE> TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
    DWORD size = 0;
    ::GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<BYTE> info(size);
    if (size == 0 || !::GetTokenInformation(token, kind, info.data(), size, &size)) return {};
    return info;
}

std::vector<DWORD> GroupsOnlyElevationGives(const TOKEN_GROUPS& elevated, const TOKEN_GROUPS* linked) {
    std::vector<DWORD> chosen;
    for (DWORD i = 0; i < elevated.GroupCount; ++i) {
        const SID_AND_ATTRIBUTES& group = elevated.Groups[i];
        if (group.Attributes & (SE_GROUP_USE_FOR_DENY_ONLY | SE_GROUP_INTEGRITY | SE_GROUP_LOGON_ID)) continue;
        if (IsPrivilegedWellKnownGroup(group.Sid) || (linked && !CarriesUsable(*linked, group.Sid))) chosen.push_back(i);
    }
    return chosen;
}

UniqueHandle MakeRestrictedToken() {
    UniqueHandle own;
    if (!::OpenProcessToken(::GetCurrentProcess(),
                            TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT, own.put()))
        return UniqueHandle();
    const std::vector<BYTE> groups = TokenInformation(own.get(), TokenGroups);
    if (groups.empty()) return UniqueHandle();
    const auto& elevated = *reinterpret_cast<const TOKEN_GROUPS*>(groups.data());
    const std::vector<BYTE> linked = LinkedUnelevatedGroups(own.get());
    // Administrators is denied whatever the token says: the one group no helper may ever act as.
    BYTE administrators[SECURITY_MAX_SID_SIZE] = {};
    DWORD administratorsSize = sizeof administrators;
    if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &administratorsSize))
        return UniqueHandle();
    std::vector<PSID> denied{administrators};
    for (const DWORD index : GroupsOnlyElevationGives(
             elevated, linked.empty() ? nullptr : reinterpret_cast<const TOKEN_GROUPS*>(linked.data())))
        if (!IsOneOf(elevated.Groups[index].Sid, denied)) denied.push_back(elevated.Groups[index].Sid);
    std::vector<SID_AND_ATTRIBUTES> denyOnly;
    for (PSID sid : denied) denyOnly.push_back({sid, 0});
    // Named one by one as well: not every system honours DISABLE_MAX_PRIVILEGE (Wine keeps them all).
    std::vector<LUID_AND_ATTRIBUTES> privileges = PrivilegesBeyondChangeNotify(own.get());
    UniqueHandle restricted;
    // The integrity level is the source token's: the helper is no lower than the tool towards the
    // workspace's High label, and no higher than the user towards everything else.
    if (!::CreateRestrictedToken(own.get(), DISABLE_MAX_PRIVILEGE, static_cast<DWORD>(denyOnly.size()),
                                 denyOnly.data(), static_cast<DWORD>(privileges.size()),
                                 privileges.empty() ? nullptr : privileges.data(), 0, nullptr, restricted.put()))
        return UniqueHandle();
    // Checked, not assumed: a token that still grants more than the user has is never handed out.
    if (!PrivilegesBeyondChangeNotify(restricted.get()).empty() || !OnlyDenies(restricted.get(), denied))
        return UniqueHandle();

    // An elevated token makes its objects owned by, and open to, Administrators, which the helper no longer
    // is: they go to the user instead, with SYSTEM beside.
    std::vector<BYTE> user = TokenInformation(restricted.get(), TokenUser);
    if (user.empty()) return UniqueHandle();
    PSID userSid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    std::vector<BYTE> acl = UserAndSystemAcl(userSid);
    TOKEN_DEFAULT_DACL defaultDacl{reinterpret_cast<PACL>(acl.data())};
    if (acl.empty() || !KeepOwnerOutOf(restricted.get(), denied, userSid) ||
        !::SetTokenInformation(restricted.get(), TokenDefaultDacl, &defaultDacl, sizeof defaultDacl))
        return UniqueHandle();
    return restricted;
}

}  // namespace vandrel
