// Stands in for the rating program in the view's exchange tests: started as
// "<folder>/Gradmoor <digit> Gradmoor", it notes the start in "starts.txt" beside itself and
// answers through the block named by GRADMOOR_BLOCK_NAME as GRADMOOR_STANDIN says:
// "accept" (period 45 s, one strength level), "accept-levels" (period 45 s, a second level
// with the first one's rule, activity from 50 alarms), "accept-four" (as "accept", but the
// block announces four strength levels, more than it has records for), "cancel", "die" (ends
// without an answer) or "hold" (waits for a file "release" beside itself, then cancels).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Platform/MemBuffer.h"
#include "RatingData.h"

int main(int argc, char** argv)
{
    const std::filesystem::path folder = std::filesystem::path(argv[0]).parent_path();
    std::ofstream(folder / "starts.txt", std::ios::app) << (argc > 1 ? argv[1] : "") << ' '
                                                         << (argc > 2 ? argv[2] : "") << '\n';
    if (argc != 3 || std::strcmp(argv[2], "Gradmoor") != 0)
        return 2;
    const char* name = std::getenv("GRADMOOR_BLOCK_NAME");
    const char* answer = std::getenv("GRADMOOR_STANDIN");
    const std::string how = answer != nullptr ? answer : "";
    if (how == "die")
        return 1;
    CMemBuffer block(name != nullptr ? name : CMemBuffer::kName);
    if (block.Create() != 1)
        return 3;
    if (how == "hold") {
        for (int i = 0; i < 2000 && !std::filesystem::exists(folder / "release"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (how == "accept" || how == "accept-levels" || how == "accept-four") {
        GradmoorDataFile data;
        LoadDefaultRatingData(data);
        data.StrengthLevelCount = 1;
        data.StrengthLevels[0].RuleCount = 1;
        data.StrengthLevels[0].Rules[0].ConditionCount = 1;
        data.StrengthLevels[0].Rules[0].ParameterId[0] = 0;
        data.StrengthLevels[0].Rules[0].Threshold[0] = 85;
        data.StatisticsTime = 45;
        if (how == "accept-levels") {
            data.StrengthLevelCount = 2;
            data.StrengthLevels[1] = data.StrengthLevels[0];
            data.Activity.LevelCount = 1;
            data.Activity.Threshold[0] = 50;
        }
        if (how == "accept-four") {
            // Our own writer refuses such a count: it goes into the block by hand.
            block.WriteSettings(ToSharedSettings(data), kGradmoorStatusEditing);
            const int fd = ::shm_open((std::string("/") + (name != nullptr ? name : CMemBuffer::kName)).c_str(), O_RDWR, 0);
            void* raw = fd >= 0 ? ::mmap(nullptr, sizeof(GradmoorSharedBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                : MAP_FAILED;
            if (fd >= 0)
                ::close(fd);
            if (raw == MAP_FAILED)
                return 4;
            static_cast<GradmoorSharedBlock*>(raw)->Settings.StrengthLevelCount = 4;
            ::munmap(raw, sizeof(GradmoorSharedBlock));
            block.WriteStatus(kGradmoorStatusAccepted);
        } else {
            block.WriteSettings(ToSharedSettings(data), kGradmoorStatusAccepted);
        }
    } else {
        block.WriteStatus(kGradmoorStatusCancelled);
    }
    block.Close();
    return 0;
}
