/*
 * Checks which driver replays a recording that names the wired-LAN replay class. The manager is
 * asked for that class by name and must hand back the fallback driver, or tell the user and hold
 * no driver when the fallback cannot be created. The class registry and the message handler are
 * shared by the whole process, so each test sets up what it needs there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HardDrive/KEMDriveManager.h"
#include "HardDrive/LAN/KEMDrive_Lan.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/UserMessage.h"
#include "support/FakeDrive.h"

namespace {

// Recordings of the wired-LAN driver name its replay class, which replays nothing itself.
TEST(LanReplayChoice, WiredLanRecordingsAreReplayedByTheFallbackReplayDriver)
{
    ASSERT_EQ(RegisterKEMDrive_Lan(), 1);
    tarq_test::ScopedFakeDrivers fakes({"CKEMDrive_File_WLan"});
    CKEMDriveManager manager;
    const auto replay = manager.CreateReplayDriver("CKEMDrive_File_Lan");
    ASSERT_NE(replay, nullptr);
    EXPECT_STREQ(replay->GetRuntimeClassName(), "CKEMDrive_File_WLan");
    EXPECT_TRUE(manager.IsReplayDriverCurrent());
    manager.Release();
}

TEST(LanReplayChoice, UserIsToldWhenNoReplayDriverCanReplayTheRecording)
{
    ASSERT_EQ(RegisterKEMDrive_Lan(), 1);
    // With the fallback registered, the request below would succeed and no message would appear.
    ASSERT_FALSE(GetClassRegistry().CanCreate(CKEMDriveManager::kFallbackReplayDriver));
    std::vector<std::string> shown;
    // The handler refers to the local vector, so it must be removed before the test returns. The
    // EXPECT checks in between do not return early on failure.
    SetUserMessageHandler([&](const std::string& text) { shown.push_back(text); });
    CKEMDriveManager manager;
    EXPECT_EQ(manager.CreateReplayDriver("CKEMDrive_File_Lan"), nullptr);
    EXPECT_EQ(manager.GetReplayDriver(), nullptr) << "no empty replay driver was made";
    SetUserMessageHandler(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("CKEMDrive_File_Lan"), std::string::npos);
}

TEST(LanReplayChoice, BothClassesAreCreatableByName)
{
    ASSERT_EQ(RegisterKEMDrive_Lan(), 1);
    auto live = GetClassRegistry().Create<CKEMDrive>("CKEMDrive_Lan");
    ASSERT_NE(live, nullptr);
    EXPECT_STREQ(live->GetRuntimeClassName(), "CKEMDrive_Lan");
    EXPECT_FALSE(live->IsReplayKind());
    auto file = GetClassRegistry().Create<CKEMDrive>("CKEMDrive_File_Lan");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->IsReplayKind());
}

} // namespace
