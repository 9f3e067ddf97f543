// Records from the generator driver into the folder given until it is killed, printing the
// recording's first file name and then, every 20 ms, the saved hit and waveform counts.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "HardDrive/KEMDataFileManager.h"
#include "KEMCommon/SystemConfig.h"
#include "CrashPlan.h"
#include "support/GeneratorDrive.h"
#include "support/HeldTickClock.h"
#include "support/RecordingEnvironment.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    tarq_test::EmptyViewLayout layout;
    g_SystemConfig.SetViewLayoutHost(&layout);
    g_SystemConfig.SaveFileMaxSize = crash_test::kSaveFileMaxSize;
    g_SystemConfig.SaveFileMaxCount = 400;
    g_SystemConfig.SaveFileCycle = 0;
    g_SystemConfig.bSaveFile = 1;
    if (g_SystemConfig.BuildXml() != 1)
        return 3;

    CKEMDataFileManager store;
    const tarq_test::GeneratorDrive::Plan plan = crash_test::Plan();
    tarq_test::GeneratorDrive drive(plan, &store);
    if (drive.Open(1) != plan.Cards)
        return 4;
    store.SetDriverState(&drive.StoreState());
    {
        tarq_test::HeldTickClock clock(crash_test::kStartTick);
        if (store.CreateDataFiles(argv[1], "VornData", 0) != 1)
            return 5;
    }
    std::printf("FILE %s\n", store.GetCurrentFileName().c_str());
    std::fflush(stdout);
    drive.StartSample();
    // A parent that forgets the child does not leave it recording for ever.
    for (int i = 0; i < 3000; ++i) {
        std::printf("SAVED %u %u\n", drive.SavedHitCount(), drive.SavedWaveCount());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 1;
}
