// What the user is told, from the one table: the start's refusals, the driver steps and the binding keep
// their texts, captions and icons, and the texts that said something else than what happened say it now.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/run_outcome.h"
#include "tests/support/recording_output.h"

namespace vandrel::test {
namespace {

// One row of the table: the outcome handed to TellOutcome and the single box it must produce; name
// only labels the row in SCOPED_TRACE so a failing row can be told apart.
struct ToldCase {
    const char* name;
    RunOutcome outcome;
    const wchar_t* text;
    const wchar_t* caption;  // empty: the application's name
    UINT icon;
};

// Starts from OutcomeOf's defaults and always overwrites path, exitCode and text, so a row that
// passes only the outcome gets an empty path, exit code 0 and empty text; e.g.
// With(Outcome::kExtractionFailed, L"", 2) yields exit code 2, which the expected text shows as
// "7za exit code=2".
RunOutcome With(Outcome what, const std::wstring& path = L"", DWORD exitCode = 0, const std::wstring& text = L"") {
    RunOutcome outcome = OutcomeOf(what);
    outcome.path = path;
    outcome.exitCode = exitCode;
    outcome.text = text;
    return outcome;
}

// Builds an image-changed outcome from the size the file had and the bytes copied; the table
// expects unequal sizes (699183 had, 4096 copied) to name both numbers, and equal sizes (699183,
// 699183) to say instead that the file was written to while its size stayed.
RunOutcome Sizes(uint64_t had, uint64_t copied) {
    RunOutcome outcome = OutcomeOf(Outcome::kImageChanged);
    outcome.expectedBytes = had;
    outcome.bytes = copied;
    return outcome;
}

// Each row must reach the user as exactly one box and never as a line, whatever the outcome's
// kind: start refusals, driver steps, binding, extraction and image copy.
TEST(OutcomeTable, TellsEachOutcomeWithItsTextCaptionAndIconInOneBoxAndNoLine) {
    // Most rows carry the "Error" caption; the binding row expects an empty caption, meaning the
    // application's name, the driver-tool row "Message", and only the repeated pre-uninstall
    // failure a warning icon. The not-loadable row shows path, code 193 and the system text put in
    // verbatim, its own CR-LF kept ahead of the list of common causes.
    const ToldCase cases[] = {
        {"lock held", With(Outcome::kInstanceLockHeld, L"Global\\Olvast.Vandrel.Singleton"),
         L"The tool cannot start: another program holds its single-instance lock (Global\\Olvast.Vandrel.Singleton), "
         L"and no running Quorra2 Transmitter Update Tool answers.\nClose that program, or restart Windows, then "
         L"start the tool again.",
         L"Error", MB_ICONERROR},
        {"instance starting", With(Outcome::kInstanceStarting),
         L"The Quorra2 Transmitter Update Tool is already starting and shows a message that waits for an answer.\n"
         L"Answer or close that message first; start the tool again afterwards if it is still needed.",
         L"Error", MB_ICONERROR},
        {"remote", With(Outcome::kLocationRemote, L"\\\\server\\share"),
         L"The tool cannot start: the folder \\\\server\\share is on another computer (a network share or a network "
         L"drive). The tool keeps its working files and the upgrade library only on this computer's own disks.\nSet "
         L"the TEMP and TMP variables and the Local AppData folder to a folder on this computer, then start the tool "
         L"again.",
         L"Error", MB_ICONERROR},
        {"temp unset", With(Outcome::kTempFolderUnset),
         L"The tool cannot start: Windows names no temporary folder for this user (the TEMP and TMP variables are "
         L"empty, or name a folder whose path is too long). The tool keeps the upgrade library there.\nSet the TEMP "
         L"and TMP variables to a folder on this computer, then start the tool again.",
         L"Error", MB_ICONERROR},
        {"local appdata unset", With(Outcome::kLocalAppDataUnset),
         L"The tool cannot start: Windows names no Local AppData folder for this user (the setting is empty). The "
         L"tool keeps its working files there.\nSet the Local AppData folder to a folder on this computer, then "
         L"start the tool again.",
         L"Error", MB_ICONERROR},
        {"untrusted", With(Outcome::kWorkspaceUntrusted, L"C:\\x\\QuorraUpgrade\\"),
         L"The tool cannot start: its work folder C:\\x\\QuorraUpgrade\\, and the alternatives beside it, are links "
         L"to other folders, were not made by this tool, or cannot be made.\nRemove or rename them, then start the "
         L"tool again.",
         L"Error", MB_ICONERROR},
        {"library not extracted", With(Outcome::kLibraryNotExtracted), L"解壓 RKUpgrade.dll 失敗。", L"錯誤",
         MB_ICONERROR},
        {"library not loadable", With(Outcome::kLibraryNotLoadable, L"C:\\t\\RKUpgrade.dll", 193, L"bad image\r\n"),
         L"載入 RKUpgrade.dll 失敗\n\n路徑： C:\\t\\RKUpgrade.dll\n錯誤碼： 193\n系統訊息： bad image\r\n\n\n常見原因：\n"
         L" 193：位元數不相容（x86/x64）\n 126：缺少次級相依 DLL\n 1114：DLL 初始化失敗\n",
         L"錯誤", MB_ICONERROR},
        {"driver tool missing", With(Outcome::kDriverToolMissing), L"Incorrect", L"Message", MB_ICONERROR},
        {"pre-install", With(Outcome::kPreInstallFailed), L"[Driver] Pre-install failed or timed out.", L"Error",
         MB_ICONERROR},
        {"pre-uninstall", With(Outcome::kPreUninstallFailed), L"[Driver] Pre-uninstall failed or timed out.",
         L"Error", MB_ICONERROR},
        {"pre-uninstall again", With(Outcome::kPreUninstallFailedAgain),
         L"[Driver] Pre-uninstall failed again. The tool closes now; the RockUSB driver package may still be "
         L"installed in the system.",
         L"Error", MB_ICONWARNING},
        {"binding", With(Outcome::kBindingFailed, L"C:\\t\\RKUpgrade.dll"),
         L"Loading rkupgrade.dll failed!\nPath tried:\nC:\\t\\RKUpgrade.dll", L"", MB_ICONERROR},
        {"extraction's exit code", With(Outcome::kExtractionFailed, L"", 2),
         L"Extraction failed (7za exit code=2). Please verify the password or file integrity.",
         L"7z Extraction Failed", MB_ICONERROR},
        {"image changed in size", Sizes(699183, 4096),
         L"The firmware file changed while it was copied: it had 699183 bytes, 4096 were copied. Nothing was written.",
         L"Error", MB_ICONERROR},
        {"image written to, size kept", Sizes(699183, 699183),
         L"The firmware file was written to while it was copied (its size stayed 699183 bytes). Nothing was "
         L"written.\nClose the program that writes to it, then press Start Writing again.",
         L"Error", MB_ICONERROR},
    };
    for (const ToldCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recorder per row, so boxes or lines from an earlier row cannot be counted
        // against this one.
        RecordingOutput output;
        TellOutcome(c.outcome, output);
        // TellOutcome must not also write a log line for any of these outcomes.
        EXPECT_TRUE(output.lines.empty());
        // Comparing the whole box vector catches a missing box, a second box, and a wrong text,
        // caption or icon in one check.
        EXPECT_EQ((std::vector<RecordingOutput::Box>{{c.text, c.caption, c.icon}}), output.boxes);
    }
}

}  // namespace
}  // namespace vandrel::test
