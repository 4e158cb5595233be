// The token for helpers that open untrusted input (7-Zip on the user's package): the tool's own user,
// without what elevation adds.
#pragma once

#include <windows.h>

#include <vector>

#include "common/unique_handle.h"

namespace vandrel {

// A primary token made from this process's own: every group that only elevation gives deny-only
// (GroupsOnlyElevationGives: Administrators and the other privileged groups), every privilege removed but
// the change-notify one that every account holds, the same user and integrity level. Objects its programs
// make are never owned by a denied group (the user instead), and their default access list admits the user
// and SYSTEM only. Checked before it is handed out.
// Empty when the system refuses; a program started with it can only touch what the user could already touch.
UniqueHandle MakeRestrictedToken();

// The groups of elevated (an elevated token's TokenGroups) that a helper's token makes deny-only, as
// indexes into elevated.Groups: every group that is not deny-only already and is one of the privileged
// well-known groups that Windows filters out of a user's unelevated token (Administrators, Backup, Power
// Users, Network Configuration, Account, Server, Print and Cryptographic Operators, RAS servers,
// Pre-Windows 2000 access, the local administrator account's group, and a domain's administrators and
// controllers), or, when linked (the user's linked unelevated token's groups) is given, that linked does
// not carry usable. Never the integrity label or the logon session's SID, which elevation does not add.
std::vector<DWORD> GroupsOnlyElevationGives(const TOKEN_GROUPS& elevated, const TOKEN_GROUPS* linked);

// A block of the token's information of kind (TOKEN_USER, TOKEN_GROUPS, ...); empty when it cannot be read.
std::vector<BYTE> TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind);

}  // namespace vandrel
