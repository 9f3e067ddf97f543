// The frame's commands that reach the driver without a ribbon element of their own (the
// manual trigger, the register dump) and the refusal to split the test-time view.
#include <gtest/gtest.h>

#include <QCheckBox>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "NamedView.h"

#include "App/MainFrame.h"
#include "HardDrive/KEMDriveManager.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMView/KEMViewGroup.h"
#include "KEMView/KEMViewSplitter.h"
#include "KEMView/ViewClasses.h"
#include "support/FakeDrive.h"
#include "support/TempFolder.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "UiKit/Ribbon.h"
#include "UiKit/RibbonElements.h"
#include "UiKit/RibbonGallery.h"

namespace {

constexpr const char* kLiveName = "CKEMDrive_USB30_16Bit";
constexpr int kManualTrigger = 464;
constexpr int kRegisterDump = 32802;
constexpr int kStopSample = 32781;
constexpr const char* kTestTimeView = "CKEMZairenJixieView";

// Keeps every device control and property question the frame sends.
class ListeningDrive : public tarq_test::FakeDrive {
public:
    using FakeDrive::FakeDrive;
    int DeviceControl(int kind, int on) override
    {
        controls.emplace_back(kind, on);
        return 0;
    }
    int GetProperty(int id, int subId, DriveProperty*) override
    {
        properties.emplace_back(id, subId);
        return id == 3 ? 1 : 0;
    }
    std::vector<std::pair<int, int>> controls;
    std::vector<std::pair<int, int>> properties;
};

class DeviceCommands : public ::testing::Test {
protected:
    using Calls = std::vector<std::pair<int, int>>;

    void SetUp() override
    {
        ::setenv("TARQ_HOME", m_home.Path().c_str(), 1);
        g_LanguageIndex.store(0);
        g_SystemConfig.LangID = 4;
        IniCache::Load((m_home.Path() / "Config.Ini").string());
        ClassRegistry& registry = GetClassRegistry();
        m_ownsBase = !registry.IsRegistered("CKEMDrive");
        if (m_ownsBase)
            registry.RegisterAbstract("CKEMDrive", "");
        registry.Register<CKEMDrive>(kLiveName, "CKEMDrive", [] {
            return std::unique_ptr<CKEMDrive>(std::make_unique<ListeningDrive>(kLiveName, CKEMDrive::kKindCard));
        });
        m_drive = std::dynamic_pointer_cast<ListeningDrive>(GetDriveManager().CreateLiveDriver(kLiveName));
        ASSERT_TRUE(m_drive);
        m_frame = std::make_unique<CMainFrame>();
        ASSERT_EQ(m_frame->OnCreate(), 0);
    }
    void TearDown() override
    {
        m_frame.reset();
        m_drive.reset();
        GetDriveManager().Release();
        GetClassRegistry().Unregister(kLiveName);
        if (m_ownsBase)
            GetClassRegistry().Unregister("CKEMDrive");
        ::unsetenv("TARQ_HOME");
    }

    // The ribbon places no element for the trigger; a panel that offers one, as a build for
    // a chassis with a trigger input would.
    ui::RibbonCheckBox* PlaceTrigger()
    {
        ui::RibbonPanel* panel = m_frame->ribbon()->category(0)->addPanel(QStringLiteral("Trigger"));
        return panel->add(new ui::RibbonCheckBox(kManualTrigger, QStringLiteral("手动触发")));
    }

    tarq_test::TempFolder m_home;
    ui::ScopedUiDispatcher m_dispatcher;
    ui::ScriptedHost m_host;
    ui::ScopedHost m_scopedHost{m_host};
    bool m_ownsBase = false;
    std::shared_ptr<ListeningDrive> m_drive;
    std::unique_ptr<CMainFrame> m_frame;
};

} // namespace

TEST_F(DeviceCommands, TheManualTriggerSwitchesWithItsTickAndStopUnticksIt)
{
    // Without the element the command has nothing to read its state from: nothing is sent.
    ASSERT_TRUE(m_frame->router().execute(kManualTrigger));
    EXPECT_TRUE(m_drive->controls.empty());

    ui::RibbonCheckBox* trigger = PlaceTrigger();
    // A click on the box is the command; the tick follows what was sent.
    trigger->box()->click();
    EXPECT_EQ(m_drive->controls, (Calls{{4, 1}}));
    EXPECT_TRUE(trigger->isChecked());
    trigger->box()->click();
    EXPECT_EQ(m_drive->controls, (Calls{{4, 1}, {4, 0}}));
    EXPECT_FALSE(trigger->isChecked());

    // Switched on while acquiring, then the acquisition stopped: the tick goes, and the next
    // press switches the trigger on again rather than off.
    m_drive->StartSample();
    trigger->box()->click();
    ASSERT_TRUE(trigger->isChecked());
    ASSERT_TRUE(m_frame->router().execute(kStopSample));
    EXPECT_EQ(m_drive->State(), 0);
    EXPECT_FALSE(trigger->isChecked());
    trigger->box()->click();
    EXPECT_EQ(m_drive->controls, (Calls{{4, 1}, {4, 0}, {4, 1}, {4, 1}}));
    EXPECT_TRUE(m_host.questions().empty());
}

TEST_F(DeviceCommands, TheRegisterDumpAsksTheCurrentDriverOnceAndShowsNothingItself)
{
    ASSERT_TRUE(m_frame->router().execute(kRegisterDump));
    EXPECT_EQ(m_drive->properties, (Calls{{3, 0}}));
    EXPECT_TRUE(m_drive->controls.empty());
    EXPECT_TRUE(m_host.questions().empty());

    // Without a driver the command does nothing.
    m_drive.reset();
    GetDriveManager().Release();
    EXPECT_TRUE(m_frame->router().execute(kRegisterDump));
    EXPECT_TRUE(m_host.questions().empty());
}

TEST_F(DeviceCommands, TheTestTimeViewAndItsKindAreNotSplitOtherViewsAre)
{
    // The test-time view, a kind derived from it, and a hit list, by name.
    const std::string derived = std::string(kTestTimeView) + "Ex";
    for (const auto& [name, parent] : {std::pair<std::string, std::string>{kTestTimeView, "CKEMView"},
                                       {derived, kTestTimeView},
                                       {"CKEMParamView", "CKEMView"}}) {
        if (!IsViewClass(name))
            RegisterViewClass(name, parent, [name](IAcquisitionSession& session, QWidget* p) -> CKEMView* {
                return new app_test::NamedView(session, p, name);
            });
    }
    m_frame->resize(1000, 700);
    m_frame->show();
    CKEMViewSplitter* top = m_frame->viewGroups()->GetActiveGroup()->TopSplitter();
    auto* picker = m_frame->ribbon()->find<ui::RibbonTableButton>(ui::RibbonTableButton::kCommandId, false);
    ASSERT_NE(picker, nullptr);
    for (const std::string& name : {std::string(kTestTimeView), derived, std::string("CKEMParamView")}) {
        ASSERT_TRUE(top->ReplaceView(top->ChildAt(0, 0), name)) << name;
        ASSERT_STREQ(top->ChildAt(0, 0)->GetRuntimeClassName(), name.c_str());
        top->ChildAt(0, 0)->SelectByClick();
        picker->openPopup();
        picker->clickCell(12); // 2 rows, 3 columns
        const bool refused = name != "CKEMParamView";
        EXPECT_EQ(top->Rows() * top->Columns(), refused ? 1 : 6) << name;
        if (refused) {
            EXPECT_STREQ(top->ChildAt(0, 0)->GetRuntimeClassName(), name.c_str()) << "the view stays as it was";
        }
    }
}
