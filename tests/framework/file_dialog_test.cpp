// The options the elevated open dialog runs with.
#include <gtest/gtest.h>

#include "framework/file_dialog.h"

namespace {

// Whatever the dialog's own defaults and the caller's flags, it shows and returns plain files only, never
// follows a shortcut to its target and writes nothing into the user's recent items.
TEST(OpenDialogOptions, KeepTheElevatedDialogToPlainFilesWhateverItStartsWith) {
    constexpr FILEOPENDIALOGOPTIONS kAlways = FOS_FORCEFILESYSTEM | FOS_NODEREFERENCELINKS | FOS_HIDEPINNEDPLACES |
                                              FOS_HIDEMRUPLACES | FOS_DONTADDTORECENT;
    struct Case {
        const char* name;
        FILEOPENDIALOGOPTIONS defaults;
        DWORD flags;
        FILEOPENDIALOGOPTIONS expected;
    };
    const Case cases[] = {
        {"no defaults, no flags", 0, 0, kAlways},
        {"the caller's flags", 0, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, kAlways | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST},
        {"the dialog's own defaults are kept", FOS_NOCHANGEDIR | FOS_PATHMUSTEXIST, 0,
         kAlways | FOS_NOCHANGEDIR | FOS_PATHMUSTEXIST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, OpenDialogOptions(c.defaults, c.flags));
    }
}

}  // namespace
