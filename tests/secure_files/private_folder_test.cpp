// Private folders get their access list (and label) in the call that creates them. Checked as the
// descriptor built: Wine keeps neither access lists nor labels on files.
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "secure_files/owner_only_acl.h"
#include "secure_files/private_folder.h"

namespace vandrel::test {
namespace {

// Whether two ACLs hold the same entries in the same order.
bool SameEntries(PACL a, PACL b) {
    // A missing list on either side, or a different entry count, settles the answer before any
    // entry is read. Two null lists therefore count as different, not equal.
    if (!a || !b || a->AceCount != b->AceCount) return false;
    for (DWORD i = 0; i < a->AceCount; ++i) {
        void* x = nullptr;
        void* y = nullptr;
        if (!::GetAce(a, i, &x) || !::GetAce(b, i, &y)) return false;
        // Entries are matched by their header size and then byte for byte over that size, so type,
        // flags, mask and SID must all agree. An entry that GetAce cannot fetch makes the lists
        // unequal.
        const WORD size = static_cast<ACE_HEADER*>(x)->AceSize;
        if (size != static_cast<ACE_HEADER*>(y)->AceSize || memcmp(x, y, size) != 0) return false;
    }
    return true;
}

// One parameter row gives the label the folder is asked for, whether exactly one label entry is
// expected in the system list, and the mask that entry must carry. The policy is ignored when
// labelled is false.
struct LabelCase {
    const char* name;
    FolderLabel label;
    bool labelled;
    DWORD policy;  // of the label entry, when labelled
};

class PrivateFolder : public ::testing::TestWithParam<LabelCase> {};

TEST_P(PrivateFolder, DescriptorIsTheProtectedOwnerOnlyListAndTheLabelWhenAskedFor) {
    // Only the in-memory descriptor is inspected, and no folder is made. The attributes must point
    // at the very descriptor the object holds and must not mark the handle inheritable.
    PrivateFolderSecurity security(GetParam().label);
    ASSERT_NE(nullptr, security.attributes());
    EXPECT_EQ(&security.descriptor(), security.attributes()->lpSecurityDescriptor);
    EXPECT_FALSE(security.attributes()->bInheritHandle);
    // The Win32 query functions take a non-const pointer, but they only read through it here.
    auto* descriptor = const_cast<SECURITY_DESCRIPTOR*>(&security.descriptor());
    ASSERT_TRUE(::IsValidSecurityDescriptor(descriptor));

    PSID owner = nullptr;
    BOOL ownerDefaulted = TRUE;
    ASSERT_TRUE(::GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted));
    // SECURITY_MAX_SID_SIZE is the largest a SID can be, so CreateWellKnownSid cannot run short.
    // size is passed in as the buffer size and comes back as the bytes used.
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    ASSERT_TRUE(::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size));
    ASSERT_NE(nullptr, owner) << "the owner is set, not left to the system";
    EXPECT_TRUE(::EqualSid(owner, administrators)) << "owner Administrators, S-1-5-32-544";
    EXPECT_FALSE(ownerDefaulted);

    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
    // With SE_DACL_PROTECTED set, the parent's inheritable entries are not merged into the list
    // when an object is created with this descriptor.
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited from the parent";

    BOOL present = FALSE, defaulted = TRUE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    EXPECT_TRUE(present);
    // The reference list comes from the same owner-only builder, and the order of entries matters
    // as well as their content.
    const UniqueLocal expected = BuildOwnerOnlyAcl();
    EXPECT_TRUE(SameEntries(dacl, static_cast<PACL>(expected.get()))) << "LocalSystem and the user, nobody else";

    PACL sacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorSacl(descriptor, &present, &sacl, &defaulted));
    // Unlabelled rows require the system list to be absent, null, or not hold exactly one entry.
    // Labelled rows require it present with exactly one entry.
    EXPECT_EQ(GetParam().labelled, present && sacl && sacl->AceCount == 1);
    if (GetParam().labelled && sacl) {
        void* ace = nullptr;
        ASSERT_TRUE(::GetAce(sacl, 0, &ace));
        EXPECT_EQ(SYSTEM_MANDATORY_LABEL_ACE_TYPE, static_cast<ACE_HEADER*>(ace)->AceType);
        EXPECT_EQ(GetParam().policy, static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(ace)->Mask);
        EXPECT_EQ(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, static_cast<ACE_HEADER*>(ace)->AceFlags)
            << "what is made inside inherits it";
    }
}

// Each creation call must make a new folder or fail, and may never open or reuse one that is
// already there.
TEST_P(PrivateFolder, IsMadeOnlyWhereNothingOfItsNameExists) {
    TempDir parent;
    // A trailing backslash is accepted on creation, and the folder then exists under the plain
    // name.
    EXPECT_TRUE(CreatePrivateFolder(parent / L"new\\", GetParam().label));
    EXPECT_TRUE(FolderExists(parent / L"new"));
    EXPECT_FALSE(CreatePrivateFolder(parent / L"new", GetParam().label));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), ::GetLastError());
    EXPECT_FALSE(CreatePrivateFolder(parent / L"missing\\new", GetParam().label)) << "parents are not made";
    // The held variant returns an open handle on the new folder, with DELETE and 0 passed through
    // as given. The handle stays open to the end of the test, so the next attempt meets a folder
    // that is still in use.
    const UniqueFile held = CreatePrivateFolderHeld(parent / L"held", GetParam().label, DELETE, 0);
    ASSERT_TRUE(held) << "error " << ::GetLastError();
    EXPECT_FALSE(CreatePrivateFolderHeld(parent / L"held", GetParam().label));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), ::GetLastError()) << "never an existing one, even held";
}

// The lambda names each instance after its row, giving test names such as
// Labels/PrivateFolder.IsMadeOnlyWhereNothingOfItsNameExists/HighNoWriteUp.
INSTANTIATE_TEST_SUITE_P(Labels, PrivateFolder,
                         ::testing::Values(LabelCase{"Inherited", FolderLabel::kInherited, false, 0},
                                           LabelCase{"HighNoWriteUp", FolderLabel::kHighNoWriteUp, true,
                                                     SYSTEM_MANDATORY_LABEL_NO_WRITE_UP |
                                                         SYSTEM_MANDATORY_LABEL_NO_EXECUTE_UP},
                                           // Run and decoy folders: the firmware is not readable from below.
                                           LabelCase{"HighNoReadWriteUp", FolderLabel::kHighNoReadWriteUp, true,
                                                     SYSTEM_MANDATORY_LABEL_NO_WRITE_UP |
                                                         SYSTEM_MANDATORY_LABEL_NO_READ_UP |
                                                         SYSTEM_MANDATORY_LABEL_NO_EXECUTE_UP}),
                         [](const ::testing::TestParamInfo<LabelCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vandrel::test
