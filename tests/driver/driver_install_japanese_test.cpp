// The missing-tool box under a Japanese user interface (this program runs with LANG=ja_JP.UTF-8).
#include <windows.h>

#include <gtest/gtest.h>

#include "common/run_outcome.h"
#include "driver/driver_install.h"
#include "tests/driver/driver_test_support.h"

namespace vandrel::test {
namespace {

// Reports that extraction failed, so the workspace never gets the driver tool.
bool FailingExtractor() { return false; }

TEST(DriverInstallJapanese, AMissingToolIsToldInTheJapaneseBox) {
    ASSERT_EQ(LANG_JAPANESE, PRIMARYLANGID(::GetUserDefaultUILanguage())) << "run with LANG=ja_JP.UTF-8";
    SavedWorkspace workspace;  // empty: no driver_x64.exe
    ASSERT_TRUE(workspace.moved());
    RecordingOutput output;
    const SeamOverride<DriverPackageExtractor> failing(&SetDriverPackageExtractor, &FailingExtractor);

    // PreUninstallDriver only reports that the tool is missing and shows nothing; the box comes
    // from TellOutcome.
    EXPECT_EQ(DriverStep::kToolMissing, PreUninstallDriver(output));
    EXPECT_TRUE(output.boxes.empty()) << "the dialog tells it";
    TellOutcome(OutcomeOf(Outcome::kDriverToolMissing), output);

    ASSERT_EQ(1u, output.boxes.size());
    // Only the message text is localized: the caption and the log line stay in English.
    EXPECT_EQ(L"ファイルが違います。", output.boxes[0].text);
    EXPECT_EQ(L"Message", output.boxes[0].caption);
    EXPECT_EQ(static_cast<UINT>(MB_ICONERROR), output.boxes[0].type);
    EXPECT_EQ(std::vector<std::wstring>{L"[Driver] Pre-uninstall failed or timed out."}, output.lines);
}

}  // namespace
}  // namespace vandrel::test
