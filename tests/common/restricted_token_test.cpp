#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/restricted_token.h"
#include "common/unique_handle.h"
#include "tests/common/token_facts.h"

namespace vandrel {
namespace {

PSID UserOf(const std::vector<BYTE>& user) { return reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid; }

// The token as built, read back: what the helper gets however the system then treats it.
TEST(RestrictedToken, DeniesAdministratorsDropsPrivilegesAndKeepsUserAndLevel) {
    UniqueHandle own;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, own.put()));
    const UniqueHandle token = MakeRestrictedToken();
    ASSERT_TRUE(token);

    const std::string ownFacts = test::TokenFacts(own.get());
    EXPECT_EQ("administrators=deny-only privileges=SeChangeNotifyPrivilege" + ownFacts.substr(ownFacts.find(" integrity=")),
              test::TokenFacts(token.get()));

    TOKEN_TYPE type{};
    DWORD size = 0;
    ASSERT_TRUE(::GetTokenInformation(token.get(), TokenType, &type, sizeof type, &size));
    EXPECT_EQ(TokenPrimary, type);
    const std::vector<BYTE> ownUser = TokenInformation(own.get(), TokenUser);
    const std::vector<BYTE> user = TokenInformation(token.get(), TokenUser);
    ASSERT_FALSE(ownUser.empty());
    ASSERT_FALSE(user.empty());
    EXPECT_TRUE(::EqualSid(UserOf(ownUser), UserOf(user)));
}

// What the helper makes (its process, files where no access list is inherited) admits the user and SYSTEM,
// and is not owned by Administrators, which the helper may no longer act as. (An elevated token's owner is
// Administrators on Windows, and the token then names the user; Wine's tokens are owned by another group.)
TEST(RestrictedToken, ObjectsItMakesBelongToTheUser) {
    const UniqueHandle token = MakeRestrictedToken();
    ASSERT_TRUE(token);
    const std::vector<BYTE> user = TokenInformation(token.get(), TokenUser);
    const std::vector<BYTE> owner = TokenInformation(token.get(), TokenOwner);
    const std::vector<BYTE> dacl = TokenInformation(token.get(), TokenDefaultDacl);
    ASSERT_FALSE(user.empty());
    ASSERT_FALSE(owner.empty());
    ASSERT_FALSE(dacl.empty());
    BYTE administrators[SECURITY_MAX_SID_SIZE] = {};
    DWORD administratorsSize = sizeof administrators;
    ASSERT_TRUE(::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &administratorsSize));
    EXPECT_FALSE(::EqualSid(administrators, reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner));

    PACL acl = reinterpret_cast<const TOKEN_DEFAULT_DACL*>(dacl.data())->DefaultDacl;
    ASSERT_NE(nullptr, acl);
    ASSERT_EQ(2u, acl->AceCount);
    BYTE system[SECURITY_MAX_SID_SIZE] = {};
    DWORD systemSize = sizeof system;
    ASSERT_TRUE(::CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize));
    const PSID expected[] = {system, UserOf(user)};
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* entry = nullptr;
        ASSERT_TRUE(::GetAce(acl, i, &entry));
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, allowed->Header.AceType);
        EXPECT_EQ(static_cast<DWORD>(GENERIC_ALL), allowed->Mask);
        EXPECT_TRUE(::EqualSid(const_cast<DWORD*>(&allowed->SidStart), expected[i]));
    }
}


// Token groups built from SIDs in their string form, as a token reports them (TOKEN_GROUPS).
class BuiltGroups {
public:
    BuiltGroups(std::initializer_list<std::pair<const wchar_t*, DWORD>> groups) {
        for (const auto& [text, attributes] : groups) {
            PSID sid = nullptr;
            EXPECT_TRUE(::ConvertStringSidToSidW(text, &sid)) << std::wstring(text);
            if (!sid) continue;
            sids_.emplace_back(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + ::GetLengthSid(sid));
            ::LocalFree(sid);
            attributes_.push_back(attributes);
        }
        buffer_.resize(sizeof(TOKEN_GROUPS) + sids_.size() * sizeof(SID_AND_ATTRIBUTES));
        auto* built = reinterpret_cast<TOKEN_GROUPS*>(buffer_.data());
        built->GroupCount = static_cast<DWORD>(sids_.size());
        for (size_t i = 0; i < sids_.size(); ++i) built->Groups[i] = {sids_[i].data(), attributes_[i]};
    }
    const TOKEN_GROUPS& get() const { return *reinterpret_cast<const TOKEN_GROUPS*>(buffer_.data()); }

private:
    std::vector<std::vector<BYTE>> sids_;
    std::vector<DWORD> attributes_;
    std::vector<BYTE> buffer_;
};

std::set<std::wstring> SidTexts(const TOKEN_GROUPS& groups, const std::vector<DWORD>& indexes) {
    std::set<std::wstring> texts;
    for (const DWORD index : indexes) {
        wchar_t* text = nullptr;
        if (index < groups.GroupCount && ::ConvertSidToStringSidW(groups.Groups[index].Sid, &text)) {
            texts.insert(text);
            ::LocalFree(text);
        }
    }
    return texts;
}

// Wine gives every process one token, with no linked unelevated one: the decision is tested on built
// tokens. An elevated administrator's token carries the privileged groups enabled that the user's linked
// token has only deny-only or not at all; the helper's token denies them all, and keeps what any process of
// the user has (its groups, its logon session, its integrity label).
TEST(RestrictedToken, DeniesEveryGroupThatOnlyElevationGives) {
    constexpr DWORD kEnabled = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
    const BuiltGroups elevated{
        {L"S-1-1-0", kEnabled},                                     // Everyone
        {L"S-1-5-32-544", kEnabled | SE_GROUP_OWNER},               // Administrators
        {L"S-1-5-32-551", kEnabled},                                // Backup Operators
        {L"S-1-5-32-547", kEnabled},                                // Power Users
        {L"S-1-5-32-556", kEnabled},                                // Network Configuration Operators
        {L"S-1-5-32-569", SE_GROUP_ENABLED_BY_DEFAULT},             // Cryptographic Operators, disabled for now
        {L"S-1-5-114", kEnabled},                                   // a local account that is an administrator
        {L"S-1-5-21-1-2-3-512", kEnabled},                          // Domain Admins
        {L"S-1-5-32-549", SE_GROUP_USE_FOR_DENY_ONLY},              // Server Operators, deny-only already
        {L"S-1-5-32-545", kEnabled},                                // Users
        {L"S-1-5-21-1-2-3-513", kEnabled},                          // Domain Users
        {L"S-1-5-11", kEnabled},                                    // Authenticated Users
        {L"S-1-5-5-0-4242", kEnabled | SE_GROUP_LOGON_ID},          // the logon session
        {L"S-1-16-12288", SE_GROUP_INTEGRITY | SE_GROUP_INTEGRITY_ENABLED},  // High
        {L"S-1-5-21-1-2-3-1105", kEnabled},  // a group of the domain's that the linked token does not carry
        {L"S-1-5-21-1-2-3-1106", kEnabled},  // one it carries deny-only
        {L"S-1-5-21-1-2-3-1107", kEnabled},  // one it carries as the elevated token does
    };
    const BuiltGroups linked{
        {L"S-1-1-0", kEnabled},
        {L"S-1-5-32-544", SE_GROUP_USE_FOR_DENY_ONLY},
        {L"S-1-5-32-545", kEnabled},
        {L"S-1-5-21-1-2-3-513", kEnabled},
        {L"S-1-5-11", kEnabled},
        {L"S-1-5-5-0-4242", kEnabled | SE_GROUP_LOGON_ID},
        {L"S-1-16-8192", SE_GROUP_INTEGRITY | SE_GROUP_INTEGRITY_ENABLED},  // Medium
        {L"S-1-5-21-1-2-3-1106", SE_GROUP_USE_FOR_DENY_ONLY},
        {L"S-1-5-21-1-2-3-1107", kEnabled},
    };
    const std::set<std::wstring> privileged{L"S-1-5-32-544", L"S-1-5-32-551", L"S-1-5-32-547", L"S-1-5-32-556",
                                            L"S-1-5-32-569", L"S-1-5-114",    L"S-1-5-21-1-2-3-512"};
    // Without a linked token (UAC off, the built-in Administrator): the privileged groups by name.
    EXPECT_EQ(privileged, SidTexts(elevated.get(), GroupsOnlyElevationGives(elevated.get(), nullptr)));
    // With it: also every group that only the elevated token can use.
    std::set<std::wstring> onlyElevated = privileged;
    onlyElevated.insert({L"S-1-5-21-1-2-3-1105", L"S-1-5-21-1-2-3-1106"});
    EXPECT_EQ(onlyElevated, SidTexts(elevated.get(), GroupsOnlyElevationGives(elevated.get(), &linked.get())));
}

}  // namespace
}  // namespace vandrel
