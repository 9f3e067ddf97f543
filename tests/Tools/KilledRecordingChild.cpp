// Writes a recording of two pairs into the folder given through the store, prints
// "WRITTEN" and waits with the recording open until it is killed.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "DamagedRecordings.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    tarq_test::RecordingBuilder::Shape shape = tarq_test::DamagedShape(tarq_test::kKilledHits, tarq_test::kKilledWaves);
    shape.BeforeClose = [](const std::string& first) {
        std::printf("WRITTEN %s\n", first.c_str());
        std::fflush(stdout);
        // A parent that forgets the child does not leave it waiting for ever.
        std::this_thread::sleep_for(std::chrono::seconds(120));
    };
    tarq_test::RecordingBuilder::Build(argv[1], shape);
    return 1;
}
