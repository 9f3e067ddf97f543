/*
 * Drives the Gradmoor exports as a calling program would: parsing the command line, setting and
 * reading back the language and rating data, and running the settings dialog. The exports work on
 * shared state, seen here through RatingData and Gradmoor_State, so each step in a test builds on
 * what the step before left. An answer given to the host beforehand edits and closes the settings
 * dialog when Gradmoor opens it.
 */
#include <gtest/gtest.h>

#include <QDialog>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "DialogFixture.h"
#include "DialogGradmoor.h"
#include "GradmoorApp.h"
#include "GradmoorExports.h"
#include "support/TempFolder.h"

TEST(GradmoorCommandLine, LanguageAndMode)
{
    struct Case {
        const char* text;
        int language;
        bool settings;
    };
    // The number picks the language and the name behind it turns settings mode on, each on its
    // own: "7 Gradmoor" falls back to language 0 and is still in settings mode, while the name
    // without a number is not.
    const Case cases[] = {
        {"1 Gradmoor", 1, true}, {" 0 Gradmoor", 0, true}, {"0", 0, false}, {"", 0, false},
        {"Gradmoor", 0, false},  {"+1", 1, false},          {"7 Gradmoor", 0, true},
    };
    for (const Case& c : cases) {
        const GradmoorCommandLine parsed = ParseGradmoorCommandLine(c.text);
        EXPECT_EQ(parsed.Language, c.language) << '"' << c.text << '"';
        EXPECT_EQ(parsed.SettingsMode, c.settings) << '"' << c.text << '"';
    }
}

TEST_F(GradmoorDialogTest, RatingDataExports)
{
    EXPECT_EQ(SetLanguage(1), 1u);
    EXPECT_EQ(GradmoorLanguage(), 1);
    // A value that is no language leaves the current one in place, so 1 must survive this call.
    SetLanguage(2);
    EXPECT_EQ(GradmoorLanguage(), 1);
    SetLanguage(0);
    EXPECT_EQ(GradmoorLanguage(), 0);

    std::vector<StrengthLevelRecord> levels(4);
    std::memset(levels.data(), 0, levels.size() * sizeof(StrengthLevelRecord));
    levels[2].RuleCount = 1;
    levels[2].Rules[0].ConditionCount = 1;
    levels[2].Rules[0].ParameterId[0] = 6;
    // The data has room for three levels, so four are refused as a whole and the count stays 0.
    EXPECT_EQ(SetRatingData(levels.data(), 4), 0u);
    EXPECT_EQ(RatingData().StrengthLevelCount, 0);
    EXPECT_EQ(SetRatingData(levels.data(), 3), 1u);
    EXPECT_EQ(RatingData().StrengthLevelCount, 3);
    EXPECT_EQ(RatingData().StrengthLevels[2].Rules[0].ParameterId[0], 6);
    levels[0].RuleCount = 21; // would index beyond the rules
    EXPECT_EQ(SetRatingData(levels.data(), 1), 0u);
    // The refused call asked for one level; a count of 3 shows that the earlier data still stands.
    EXPECT_EQ(RatingData().StrengthLevelCount, 3);

    std::vector<StrengthLevelRecord> out(3);
    // Starts at a value the call cannot return here, so the 3 below must have been written by it.
    uint32_t count = 99;
    EXPECT_EQ(GetRatingData(out.data(), &count), 1u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::memcmp(out.data(), RatingData().StrengthLevels, sizeof(StrengthLevelRecord) * 3), 0);
    EXPECT_EQ(SetRatingData(nullptr, 0), 1u);
    EXPECT_EQ(GetRatingData(out.data(), &count), 1u);
    EXPECT_EQ(count, 0u);
}

// Accepted settings are saved; a cancel leaves the data as it was. Accepted settings whose file
// cannot be written stay accepted, so a starter in settings mode still receives them, and the
// user is told that they were not saved.
TEST_F(GradmoorDialogTest, TheSettingsExportKeepsOrUndoesTheEdits)
{
    tarq_test::TempFolder folder("gradmoor_export");
    Gradmoor_State().DataFilePath = (folder.Path() / "Gradmoor.data").string();
    auto addLevelAnd = [](int result) {
        return [result](QDialog& d) {
            // The level is added before a cancel too, so that there is an edit to undo. Without
            // accept the result stays Rejected, which yields IdCancel.
            static_cast<CDialogGradmoor&>(d).OnAddLevel();
            if (result == ui::IdOk)
                d.accept();
            return d.result() == QDialog::Accepted ? ui::IdOk : ui::IdCancel;
        };
    };
    host.answerDialog(addLevelAnd(ui::IdCancel));
    EXPECT_EQ(Gradmoor(), 0u);
    EXPECT_EQ(RatingData().StrengthLevelCount, 0);
    EXPECT_FALSE(std::filesystem::exists(Gradmoor_State().DataFilePath));

    host.answerDialog(addLevelAnd(ui::IdOk));
    EXPECT_EQ(Gradmoor(), 1u);
    EXPECT_EQ(RatingData().StrengthLevelCount, 1);
    // The file holds the whole fixed-size record, so this size does not depend on how many levels
    // are in use.
    EXPECT_EQ(std::filesystem::file_size(Gradmoor_State().DataFilePath), 6292u);

    // The folder "gone" is not created, so the write must fail after the dialog was accepted.
    Gradmoor_State().DataFilePath = (folder.Path() / "gone" / "Gradmoor.data").string();
    host.answerDialog(addLevelAnd(ui::IdOk));
    const size_t asked = host.questions().size();
    EXPECT_EQ(Gradmoor(), 1u);
    EXPECT_EQ(RatingData().StrengthLevelCount, 2);
    ASSERT_EQ(host.questions().size(), asked + 2); // the dialog, then the failure
    EXPECT_TRUE(host.questions().back().text.startsWith(QStringLiteral("The rating settings cannot be saved")));
}
