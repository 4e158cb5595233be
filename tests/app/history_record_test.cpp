// A history record as one CSV line: RFC 4180 quoting, UTF-8, the columns in order; what each outcome shows
// the user and the history; the local time with its offset.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/history_record.h"
#include "common/run_outcome.h"
#include "common/text.h"
#include "resources/resource.h"

namespace vandrel {
namespace {

TEST(HistoryRecord, FieldsAreQuotedAsRfc4180SaysAndTheLineEndsWithCrLf) {
    HistoryRecord record;
    record.time = L"2026-12-11T04:05:06+01:00";
    record.toolVersion = L"1.8.0.0";
    record.action = L"write";
    record.firmwarePath = L"C:\\firmware, \"new\"\\pkg.bin";
    record.firmwareSize = 5000000000ull;
    record.imageName = L"fw_V1.img";
    record.productId = 0x110B;
    record.result = L"書込成功";
    record.resultCode = L"written";
    record.lines = {L"Download firmware...", L"line one\nline two"};
    record.durationMs = 1234;
    record.signature = L"olvast-firmware-2026";
    EXPECT_EQ("2026-12-11T04:05:06+01:00,1.8.0.0,write,\"C:\\firmware, \"\"new\"\"\\pkg.bin\",5000000000,,fw_V1.img,,,"
              "0x110B,V1,,\xE6\x9B\xB8\xE8\xBE\xBC\xE6\x88\x90\xE5\x8A\x9F,written,"
              "\"Download firmware... | line one\nline two\",1234,olvast-firmware-2026\r\n",
              HistoryLine(record));
    const std::string header = HistoryHeader();
    EXPECT_EQ(17u, std::count(header.begin(), header.end(), ',') + 1u);
    EXPECT_EQ(",signature\r\n", header.substr(header.size() - 12)) << "a new column goes at the end of the line";
    EXPECT_EQ("\r\n", header.substr(header.size() - 2));
}

// Image and entry names come from the package, and texts from the system or the device: none of them
// may run as a formula when the history is opened in a spreadsheet, in either language.
TEST(HistoryRecord, AFieldThatBeginsLikeAFormulaIsWrittenAsText) {
    const struct {
        const wchar_t* image;
        const char* written;
    } cases[] = {
        {L"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {L"=1+2", "'=1+2"},
        {L"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
        {L"-2+3", "'-2+3"},
        {L"@SUM(1,2)", "\"'@SUM(1,2)\""},
        {L"\t=1", "'\t=1"},
        {L"\r=1", "\"'\r=1\""},
        {L"\xFF1D" L"1+1", "'\xEF\xBC\x9D" "1+1"},            // ＝1+1
        {L"\xFF0B" L"fw.img", "'\xEF\xBC\x8B" "fw.img"},  // ＋fw.img
        {L"\xFF0D" L"1", "'\xEF\xBC\x8D" "1"},                 // －1
        {L"\xFF20" L"x", "'\xEF\xBC\xA0" "x"},                 // ＠x
        {L"fw_=V1.img", "fw_=V1.img"},
        {L"fw_V1.img", "fw_V1.img"},
        {L"fw -V1.img", "fw -V1.img"},
        {L"'=1", "'=1"},
        {L"", ""},
    };
    for (const auto& c : cases) {
        HistoryRecord record;
        record.imageName = c.image;
        const std::string line = HistoryLine(record);
        // The image is the seventh column; the fields before it are empty.
        const std::string image = line.substr(6, line.size() - 6);
        EXPECT_EQ(0u, image.find(std::string(c.written) + ",")) << line;
    }
    HistoryRecord japanese;
    japanese.result = L"=\x66F8\x8FBC\x6210\x529F";  // =書込成功
    japanese.resultCode = L"-written";
    japanese.lines = {L"@\x9001\x4FE1\x6A5F", L"two"};  // @送信機 | two
    const std::string line = HistoryLine(japanese);
    EXPECT_NE(std::string::npos, line.find(",'=\xE6\x9B\xB8\xE8\xBE\xBC\xE6\x88\x90\xE5\x8A\x9F,'-written,"
                                           "'@\xE9\x80\x81\xE4\xBF\xA1\xE6\xA9\x9F | two,"))
        << line;
}

// An outcome's values go where its text wants them, with the caption, icon and code it is known by.
TEST(RunOutcomeShown, TheValuesGoIntoTheTextAndTheOutcomeKeepsItsCaptionIconAndCode) {
    RunOutcome notWhole = OutcomeOf(Outcome::kImageNotWhole);
    notWhole.names = L"sub\\fw_V2.img";
    notWhole.expectedBytes = 5;
    notWhole.expectedCrc = 0xABCDEF01;
    notWhole.bytes = 3;
    notWhole.crc = 2;
    RunOutcome renamed = OutcomeOf(Outcome::kEntryRenamed);
    renamed.names = L"fw:V1.img";
    renamed.path = L"fw_V1.img";
    RunOutcome version = OutcomeOf(Outcome::kVersionRead);
    version.text = L"V1.2.3";
    RunOutcome exitCode = OutcomeOf(Outcome::kExtractionFailed);
    exitCode.exitCode = 2;
    RunOutcome libraryFailed = OutcomeOf(Outcome::kWriteFailed);
    libraryFailed.libraryError = ERROR_WRITE_FAULT;  // the list's business, not the box's
    RunOutcome otherProduct = OutcomeOf(Outcome::kWriteOtherProduct);
    otherProduct.hardwareVersion = 2;
    const struct {
        RunOutcome outcome;
        std::wstring text, caption;
        UINT icon;
        const wchar_t* code;
        bool line;
    } cases[] = {
        {OutcomeOf(Outcome::kWritten), L"Write successful", L"Message", MB_ICONINFORMATION, L"written", false},
        {notWhole, L"Extraction failed: the unpacked image sub\\fw_V2.img is not whole. The package lists 5 bytes "
                   L"(CRC ABCDEF01); 3 bytes (CRC 00000002) were found. Nothing was written.",
         L"7z Extraction Failed", MB_ICONERROR, L"image-not-whole", true},
        {renamed, Format(LoadText(IDS_ENTRY_RENAMED).c_str(), L"fw:V1.img", L"fw_V1.img"), L"Error", MB_ICONERROR,
         L"entry-renamed", false},
        {exitCode, L"Extraction failed (7za exit code=2). Please verify the password or file integrity.",
         L"7z Extraction Failed", MB_ICONERROR, L"extraction-failed", false},
        {OutcomeOf(Outcome::kLibraryNotLoaded), L"RKUpgrade did not be loaded!", L"", MB_ICONERROR,
         L"library-not-loaded", false},
        {version, L"Version : V1.2.3", L"Message", MB_ICONINFORMATION, L"version", false},
        {OutcomeOf(Outcome::kVersionNoDevice), L"No found device!", L"Message", MB_ICONINFORMATION, L"no-device", true},
        {libraryFailed, L"Write failed", L"Message", MB_ICONERROR, L"write-failed", false},
        {OutcomeOf(Outcome::kWriteNoDevice),
         L"Write failed\n\nThe transmitter was not found when the write was to begin. Nothing was written.\n"
         L"Connect the transmitter, then press Start Writing again.",
         L"Message", MB_ICONERROR, L"write-no-device", false},
        {otherProduct,
         L"Write failed\n\nWhen the write was to begin, only a transmitter of another hardware version than V2, which "
         L"the image is for, was connected. Nothing was written.\nConnect the transmitter the image is for, then press "
         L"Start Writing again.",
         L"Message", MB_ICONERROR, L"write-other-product", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(c.text, OutcomeText(c.outcome));
        EXPECT_EQ(c.caption, OutcomeCaption(c.outcome));
        EXPECT_EQ(c.icon, OutcomeIcon(c.outcome));
        EXPECT_STREQ(c.code, OutcomeCode(c.outcome));
        EXPECT_EQ(c.line, OutcomeIsAlsoALine(c.outcome));
    }
}

// A string of the table in one language, as the resource lookup of a user interface in that language
// finds it; empty when the language's table lacks it.
std::wstring StringIn(UINT id, LANGID language) {
    const HMODULE self = ::GetModuleHandleW(nullptr);
    const HRSRC found = ::FindResourceExW(self, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
    const HGLOBAL loaded = found ? ::LoadResource(self, found) : nullptr;
    const auto* entry = loaded ? static_cast<const wchar_t*>(::LockResource(loaded)) : nullptr;
    if (!entry) return {};
    for (UINT i = 0; i < id % 16; ++i) entry += 1 + *entry;  // each entry: its length, then its characters
    return std::wstring(entry + 1, *entry);
}

// Every way the worker's write ends without writing says "Write failed" first, as the tool always did,
// then why, in both languages.
TEST(RunOutcomeShown, TheWorkersFailuresBeginWithWriteFailedInBothLanguages) {
    for (const LANGID language : {MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL), MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)}) {
        const std::wstring failed = StringIn(IDS_WRITE_FAILED, language);
        ASSERT_FALSE(failed.empty());
        for (const UINT id : {IDS_WRITE_NO_DEVICE, IDS_WRITE_NO_UPGRADABLE_DEVICE, IDS_WRITE_OTHER_PRODUCT}) {
            SCOPED_TRACE(::testing::Message() << "string " << id << ", language " << language);
            const std::wstring text = StringIn(id, language);
            EXPECT_EQ(0u, text.find(failed + L"\n\n")) << ::testing::PrintToString(text);
            EXPECT_GT(text.size(), failed.size() + 10) << "a second paragraph says why";
        }
    }
    EXPECT_NE(std::wstring::npos, StringIn(IDS_WRITE_OTHER_PRODUCT, MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)).find(L"V%d"));
}

TEST(HistoryRecord, LocalTimeCarriesItsOffset) {
    const std::wstring time = LocalTimeIso8601();
    ASSERT_EQ(25u, time.size()) << std::string(time.begin(), time.end());
    EXPECT_EQ(L'T', time[10]);
    EXPECT_TRUE(time[19] == L'+' || time[19] == L'-');
    EXPECT_EQ(L':', time[22]);
}

}  // namespace
}  // namespace vandrel
