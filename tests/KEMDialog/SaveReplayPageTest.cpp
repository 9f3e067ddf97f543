// The saving and replay pages, offscreen with scripted answers: what keeps the user on the
// saving page, the space it asks the store for, and what both pages write.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>

#include <string>
#include <vector>

#include "KEMCommon/Language.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMDialog/SaveReplayPages.h"
#include "UiKit/Host.h"
#include "support/TempFolder.h"

namespace {

// One call of the disk space check, as the page made it.
struct SpaceRequest {
    std::string folder;
    int requiredMB = 0;
};

class SaveReplayPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_LanguageIndex = 0;
        // TearDown puts these back by position, so both places must keep the same order.
        saved = {g_SystemConfig.DataFilePath,   g_SystemConfig.DataFileName,   g_SystemConfig.DataFileLabel,
                 g_SystemConfig.ReplayFilePath, g_SystemConfig.ReplayFileName, g_SystemConfig.ReplayFileLabel};
        g_SystemConfig.DataFilePath = folder.Path().string() + "/";
        g_SystemConfig.DataFileName = "VornData";
        g_SystemConfig.SaveFileMaxSize = 200;
        g_SystemConfig.SaveFileMaxCount = 1;
        // The check is shared by all saving pages and captures this fixture, so TearDown must
        // remove it before the fixture is gone. It notes the request and answers with enoughSpace,
        // which a test can change between calls.
        CKEMPropPage_SaveSet::SetDiskSpaceCheck([this](const std::string& f, int mb) {
            requests.push_back({f, mb});
            return enoughSpace;
        });
    }
    void TearDown() override
    {
        CKEMPropPage_SaveSet::SetDiskSpaceCheck(nullptr);
        g_SystemConfig.DataFilePath = saved[0];
        g_SystemConfig.DataFileName = saved[1];
        g_SystemConfig.DataFileLabel = saved[2];
        g_SystemConfig.ReplayFilePath = saved[3];
        g_SystemConfig.ReplayFileName = saved[4];
        g_SystemConfig.ReplayFileLabel = saved[5];
    }

    // Finds the edit by its control id; a missing control fails here instead of crashing on a null
    // pointer.
    static void Type(CKEMSystemPage& page, int id, const std::string& text)
    {
        auto* edit = page.control<QLineEdit>(id);
        ASSERT_NE(edit, nullptr) << id;
        edit->setText(QString::fromStdString(text));
    }
    static void Tick(CKEMSystemPage& page, int id, bool on)
    {
        auto* check = page.control<QCheckBox>(id);
        ASSERT_NE(check, nullptr) << id;
        check->setChecked(on);
    }

    tarq_test::TempFolder folder{"savepage"};
    std::vector<SpaceRequest> requests;
    int enoughSpace = 1;
    ui::ScriptedHost host;
    ui::ScopedHost scopedHost{host};
    std::vector<std::string> saved;
};

using Save = CKEMPropPage_SaveSet;
using Replay = CKEMPropPage_ReplaySet;

TEST_F(SaveReplayPageTest, SavingPageRefusesWhatTheStoreCannotUse)
{
    Save page;
    page.Create();
    EXPECT_EQ(page.objectName(), "dlg116");
    EXPECT_EQ(page.itemText(Save::kNameEdit), "VornData");
    // The label is the time the page was opened: YYMMDDhhmmss.
    const QString label = page.itemText(Save::kLabelEdit);
    EXPECT_EQ(label.size(), 12);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{12}$")).match(label).hasMatch()) << label.toStdString();

    struct Case {
        const char* name;
        const char* folder;
        const char* size;
        const char* message; // the start of what the user is told
    };
    // The cases keep bare pointers into these two strings, so both must outlive the table.
    const std::string good = folder.Path().string();
    // One byte over the limit: 255 - 1 - 15 - 4 - 6 = 229.
    const std::string tooLong(230, 'x');
    const Case cases[] = {
        {"Vorn_Data", good.c_str(), "200", "文件名称中不能包含字符“_”。"},
        {"a/b", good.c_str(), "200", "文件名称不能包含字符"},
        {"..", good.c_str(), "200", "文件名称不能包含字符"},
        {"a:b", good.c_str(), "200", "文件名称不能包含字符"},
        {".run", good.c_str(), "200", "文件名称不能包含字符"},
        // 255 bytes a name on the file system, less "_", 15 time digits, ".pra" and ".bak99".
        {tooLong.c_str(), good.c_str(), "200", "文件名称过长：此文件夹中的文件名称最多 229 个字节"},
        {"VornData", good.c_str(), "4001", "请输入介于 0 和 4000 之间的整数。"},
        {"VornData", good.c_str(), "x", "请输入整数。"},
    };
    for (const Case& c : cases) {
        Type(page, Save::kNameEdit, c.name);
        Type(page, Save::kFolderEdit, c.folder);
        Type(page, Save::kMaxSizeEdit, c.size);
        // Compared with the count after the call, so each refusal has to bring exactly one
        // message.
        const size_t before = host.questions().size();
        EXPECT_FALSE(page.OnKillActive()) << c.name << " " << c.folder;
        ASSERT_EQ(host.questions().size(), before + 1) << c.name;
        EXPECT_TRUE(host.questions().back().text.startsWith(QString::fromUtf8(c.message)))
            << host.questions().back().text.toStdString();
    }
    // Names and sizes are checked before the space, so none of the refused entries got as far as
    // the disk check.
    EXPECT_TRUE(requests.empty());
    // OnKillActive only validates; the configuration is written by OnOK.
    EXPECT_EQ(g_SystemConfig.DataFileName, "VornData");
    // Dots inside a plain name stay in the folder: taken.
    Type(page, Save::kNameEdit, "run..2");
    Type(page, Save::kFolderEdit, good);
    Type(page, Save::kMaxSizeEdit, "200");
    const size_t before = host.questions().size();
    EXPECT_TRUE(page.OnKillActive());
    EXPECT_EQ(host.questions().size(), before);
}

// An empty name and a folder that is not there (yet) are the start's to refuse: the page asks
// only for the space, on the file system that would hold the folder.
TEST_F(SaveReplayPageTest, SavingPageLeavesAnEmptyNameAndAMissingFolderToTheStart)
{
    Save page;
    page.Create();
    // Two levels that do not exist, so the parent is missing as well.
    const std::string missing = folder.Path().string() + "/not/yet";
    const struct {
        const char* name;
        std::string folder;
    } cases[] = {{"", folder.Path().string()}, {"VornData", missing}, {"VornData", "relative/folder"}};
    for (const auto& c : cases) {
        Type(page, Save::kNameEdit, c.name);
        Type(page, Save::kFolderEdit, c.folder);
        // Emptied for each case, so the count below covers one call only.
        requests.clear();
        EXPECT_TRUE(page.OnKillActive()) << c.name << " " << c.folder;
        ASSERT_EQ(requests.size(), 1u) << c.folder;
        // The folder reaches the check with a closing slash, even when it is relative or does not
        // exist.
        EXPECT_EQ(requests[0].folder, c.folder + "/");
    }
    EXPECT_TRUE(host.questions().empty());
    // The fields still hold the last case, so the relative folder is what gets stored.
    page.OnOK();
    EXPECT_EQ(g_SystemConfig.DataFilePath, "relative/folder/");
    Type(page, Save::kNameEdit, "");
    page.OnOK();
    EXPECT_EQ(g_SystemConfig.DataFileName, "");
}

TEST_F(SaveReplayPageTest, SavingPageAsksForTheSpaceOfAllFilesAndStoresATidyFolder)
{
    Save page;
    page.Create();
    // Blanks on both sides, which must be gone from the request, the field and the stored path.
    Type(page, Save::kFolderEdit, "  " + folder.Path().string() + "   ");
    Type(page, Save::kMaxCountEdit, "10");
    Type(page, Save::kMaxSizeEdit, "200");
    Type(page, Save::kLabelEdit, "L1");
    // The three ticks are not all alike, so a box stored under the wrong setting can show up
    // below.
    Tick(page, Save::kCycleCheck, false);
    Tick(page, Save::kPromptCheck, true);
    Tick(page, Save::kSaveCheck, false);

    enoughSpace = 0;
    EXPECT_FALSE(page.OnKillActive());
    ASSERT_EQ(requests.size(), 1u);
    // Twice the count times the size: 10 * 200 * 2 = 4000.
    EXPECT_EQ(requests[0].requiredMB, 4000);
    EXPECT_EQ(requests[0].folder, folder.Path().string() + "/");

    // The same page is tried again with only the answer changed, which shows that a refusal leaves
    // it usable.
    enoughSpace = 1;
    EXPECT_TRUE(page.OnKillActive());
    // The tidied path is written back into the edit during OnKillActive, before OnOK stores
    // anything.
    EXPECT_EQ(page.itemText(Save::kFolderEdit).toStdString(), folder.Path().string() + "/");
    page.OnOK();
    EXPECT_EQ(g_SystemConfig.DataFilePath, folder.Path().string() + "/");
    EXPECT_EQ(g_SystemConfig.DataFileLabel, "L1");
    EXPECT_EQ(g_SystemConfig.SaveFileMaxCount, 10);
    EXPECT_EQ(g_SystemConfig.SaveFileMaxSize, 200);
    EXPECT_EQ(g_SystemConfig.SaveFileCycle, 0);
    EXPECT_EQ(g_SystemConfig.PromptSaveFile, 1);
    EXPECT_EQ(g_SystemConfig.bSaveFile, 0);
    EXPECT_EQ(host.unanswered(), 0);
}

TEST_F(SaveReplayPageTest, SavingPageAsksBeforeOverwritingAnExistingFile)
{
    Save page;
    page.Create();
    Type(page, Save::kLabelEdit, "L2");
    // Name and label joined give VornDataL2, and the file lies in the folder SetUp configured,
    // where the page looks for it. The question names it without the extension.
    folder.Write("VornDataL2.aed");
    host.answerMessage(ui::IdCancel);
    EXPECT_FALSE(page.OnKillActive());
    ASSERT_EQ(host.questions().size(), 1u);
    EXPECT_EQ(host.questions()[0].text, QStringLiteral("文件VornDataL2已存在，是否覆盖？"));
    EXPECT_EQ(host.questions()[0].caption, QStringLiteral("TARQ"));
    EXPECT_EQ(host.questions()[0].buttons, ui::Buttons::OkCancel);
    // The overwrite question comes before the space check, so Cancel ends the validation with no
    // request made.
    EXPECT_TRUE(requests.empty());

    host.answerMessage(ui::IdOk);
    EXPECT_TRUE(page.OnKillActive());
    // One in total, as the cancelled attempt added none.
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(SaveReplayPageTest, SavingPageBrowsesForAFolder)
{
    Save page;
    page.Create();
    host.answerFolder(QStringLiteral("/chosen/folder"));
    page.OnBrowse();
    ASSERT_EQ(host.questions().size(), 1u);
    EXPECT_EQ(host.questions()[0].text, QStringLiteral("请选择存盘文件路径名:"));
    // The chosen folder appears as it was given; a closing slash is added only by OnKillActive.
    EXPECT_EQ(page.itemText(Save::kFolderEdit), QStringLiteral("/chosen/folder"));
    page.OnBrowse(); // cancelled: the folder stays
    EXPECT_EQ(page.itemText(Save::kFolderEdit), QStringLiteral("/chosen/folder"));
}

TEST_F(SaveReplayPageTest, ReplayPageForcesParametersWithWaveformToParameter)
{
    // Set before Create, because the page fills its fields from the configuration there.
    g_SystemConfig.ReplayFilePath = "/data/";
    g_SystemConfig.ReplayFileName = "VornData_261214101010123.pra";
    g_SystemConfig.ReplaySpeed = 300;
    Replay page;
    page.Create();
    EXPECT_EQ(page.objectName(), "dlg379");
    EXPECT_EQ(page.itemText(Replay::kSpeedEdit), "300");
    // The page itself was never shown, so isVisible would be false for every control; isHidden is
    // true only for one hidden explicitly.
    EXPECT_TRUE(page.control(Replay::kWaveSpeedEdit)->isHidden());

    // Just below the lowest speed allowed; the highest, 100000, is accepted further down.
    Type(page, Replay::kSpeedEdit, "0");
    EXPECT_FALSE(page.OnKillActive());
    EXPECT_EQ(host.questions().back().text, QStringLiteral("请输入介于 1 和 100000 之间的整数。"));

    Type(page, Replay::kSpeedEdit, "100000");
    Type(page, Replay::kFolderEdit, " /records ");
    // Parameters are switched off and waveform to parameter on, yet ReplayParam is stored as 1,
    // since the second needs the first.
    Tick(page, Replay::kParamCheck, false);
    Tick(page, Replay::kWaveToParamCheck, true);
    EXPECT_TRUE(page.OnKillActive());
    EXPECT_EQ(page.itemText(Replay::kFolderEdit), QStringLiteral("/records/"));
    page.OnOK();
    EXPECT_EQ(g_SystemConfig.ReplayFilePath, "/records/");
    EXPECT_EQ(g_SystemConfig.ReplaySpeed, 100000);
    EXPECT_EQ(g_SystemConfig.ReplayParam, 1);
    EXPECT_EQ(g_SystemConfig.ReplayWaveToParam, 1);
}

TEST_F(SaveReplayPageTest, ReplayPageBrowseFillsWhatTheReplayDriversOpen)
{
    Replay page;
    page.Create();
    // The blank inside the folder name must survive the split.
    host.answerFile(QStringLiteral("/data/run 3/VornData_261214101010123.aed"));
    page.OnBrowse();
    ASSERT_EQ(host.questions().size(), 1u);
    EXPECT_EQ(host.questions()[0].file.fileName, QStringLiteral("*.pra;*.aed"));
    // Named "ae data file(*.pra)", the first type lists the waveform files.
    EXPECT_EQ(host.questions()[0].file.filter, QStringLiteral("ae data file(*.pra)(*.aed);;All(*.*)(*)"));
    EXPECT_EQ(page.itemText(Replay::kFolderEdit), QStringLiteral("/data/run 3/"));
    EXPECT_EQ(page.itemText(Replay::kNameEdit), QStringLiteral("VornData_261214101010123.aed"));
    // The label is the part between the underscore and the extension.
    EXPECT_EQ(page.itemText(Replay::kLabelEdit), QStringLiteral("261214101010123"));

    // A file of another kind keeps its name and has no label.
    const auto plain = Replay::SplitReplayFile("/data/old.pra");
    // With no underscore in the name there is nothing to take as a label, but folder and name are
    // still split.
    EXPECT_EQ(plain.folder, "/data/");
    EXPECT_EQ(plain.name, "old.pra");
    EXPECT_EQ(plain.label, "");
}

TEST_F(SaveReplayPageTest, EscapeInAPageLeavesItToTheSheet)
{
    QWidget sheet;
    // Owned by the sheet, which deletes it at the end of the test.
    auto* page = new Replay(&sheet);
    page->Create();
    // A child is visible only while its parent is shown, so without this the last check would fail
    // whatever Escape did.
    sheet.show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Delivered directly and handled before the call returns, so the result can be checked at
    // once. A plain QDialog would reject itself on Escape and disappear.
    QApplication::sendEvent(page, &escape);
    EXPECT_TRUE(page->isVisible());
}

} // namespace
