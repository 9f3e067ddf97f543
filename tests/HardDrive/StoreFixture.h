/*
 * Gives the recording store's tests a disposable folder, a store, a fake driver and a recorder of
 * posted errors, and checks closed recording files against their own headers. SetUp builds the
 * settings, then makes the store and hooks it, the driver and the recorder into their places;
 * TearDown takes the hooks out before the objects behind them go. The checks read the files from
 * disk without asking the store: counters come from the XML in the header region, records from the
 * bytes that start at kDataOffset.
 */
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "HardDrive/KEMDataFileManager.h"
#include "KEMCommon/UserMessage.h"
#include "KEMCommon/HitRecord.h"
#include "KEMCommon/WaveRecord.h"
#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/MainWindowSink.h"
#include "KEMCommon/SettingsXml.h"
#include "KEMCommon/SystemConfig.h"
#include "Platform/TextEncoding.h"
#include "support/FakeUiDispatcher.h"
#include "support/HeldTickClock.h"
#include "support/RecordingEnvironment.h"
#include "support/TempFolder.h"

namespace store_test {

// The driver as the store sees it.
class FakeDriverState : public IRecordingDriverState {
public:
    int DriveKind() const override { return kind; }
    int SampleState() const override { return state; }
    uint32_t SavedHitCount() const override { return savedHits; }
    // Plain fields with no lock or atomic behind them: a test sets them while no other thread is
    // reading.
    int kind = 0;
    int state = 1;
    uint32_t savedHits = 0;
};

// Records what workers post to the main window.
class PostedEvents {
public:
    // The handler to install: records what is posted.
    PostedRecordHandler Handler()
    {
        // The handler holds a bare pointer to this object, so it must be uninstalled before the
        // object dies; StoreTest::TearDown does that first.
        return [this](int code, ErrorEventRecord* record) { OnPostedRecord(code, record); };
    }
    void OnPostedRecord(int code, ErrorEventRecord* record)
    {
        {
            std::lock_guard lock(mutex);
            posted.push_back({code, record != nullptr ? static_cast<int>(record->Line) : 0});
            values.push_back(record != nullptr ? record->Value : 0);
        }
        // Runs after the inner block has released the mutex; nothing may read the record from here
        // on.
        g_ErrorEvent.FreeRecord(record);
    }
    // Returns a copy made under the lock, so a test can look while workers still post. Posted()
    // and Values() lock separately: a post between the two calls makes the second list longer.
    std::vector<std::pair<int, int>> Posted()
    {
        std::lock_guard lock(mutex);
        return posted;
    }
    // The values posted, in the same order.
    std::vector<intptr_t> Values()
    {
        std::lock_guard lock(mutex);
        return values;
    }
    std::mutex mutex;
    std::vector<std::pair<int, int>> posted;
    std::vector<intptr_t> values;
};

// A fresh folder, settings with small pairs, and a store of its own per test.
class StoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        program.emplace("tarq_store_" + std::string(info->name()));
        dir = program->Path();
        std::filesystem::create_directories(dir / "Data");
        // Ends in a slash because file names are appended to it directly.
        folder = (dir / "Data").string() + "/";
        g_SystemConfig.SetViewLayoutHost(&layout);
        // The settings are one global object shared by the tests of a process, so these values are
        // put back before each test. A test that needs other limits sets them in its body.
        g_SystemConfig.SaveFileMaxSize = 1;
        g_SystemConfig.SaveFileMaxCount = 3;
        g_SystemConfig.SaveFileCycle = 1;
        g_SystemConfig.bSaveFile = 1;
        g_SystemConfig.TagsChanged = 0;
        g_SystemConfig.Tags.clear();
        g_SystemConfig.LangID = 4;
        ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
        store = std::make_unique<CKEMDataFileManager>();
        store->SetDriverState(&driver);
        g_SystemConfig.SetRecordingCounters(store.get());
        SetPostedRecordHandler(events.Handler());
    }
    void TearDown() override
    {
        // The handler goes first, so whatever closing the store posts no longer reaches events.
        SetPostedRecordHandler(nullptr);
        g_SystemConfig.SetRecordingCounters(nullptr);
        store->SetDriverState(&driver); // a test's own driver is gone by now
        store->CloseAll(1);
        store.reset();
        g_SystemConfig.SetViewLayoutHost(nullptr);
        // A test may have installed these two functions; clearing them keeps them out of the next
        // test.
        CKEMDataFileManager::SetPreallocateFunction(nullptr);
        SetUserMessageHandler(nullptr);
        // Last, because the store's files lie in this folder and the store must have closed them.
        program.reset();
    }

    // The first limit bytes of a file (its header region by default).
    static std::string ReadBytes(const std::string& path, size_t limit = recording_file::kHeaderRegionSize)
    {
        std::ifstream in(path, std::ios::binary);
        std::string bytes(limit, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(limit));
        // gcount() is what was really read: a file of 30 bytes gives 30, a missing file gives an
        // empty string.
        bytes.resize(static_cast<size_t>(in.gcount()));
        return bytes;
    }
    // The header document of a recording file as UTF-8 text.
    static std::string HeaderOf(const std::string& path)
    {
        const std::string bytes = ReadBytes(path);
        const std::string text =
            recording_file::HeaderTextOf(bytes.data(), std::min<size_t>(bytes.size(), recording_file::kHeaderRegionSize));
        std::string utf8;
        platform::Cp936ToUtf8(text, utf8);
        return utf8;
    }
    // The nine counters of a file's header; false when "DataFile" is missing.
    static bool CountersOf(const std::string& path, DataFilePair& pair)
    {
        TiXmlDocument doc;
        if (!settings_xml::ParseText(HeaderOf(path), doc))
            return false;
        TiXmlElement* root = doc.FirstChildElement("TARQ");
        TiXmlElement* dataFile = root != nullptr ? root->FirstChildElement("DataFile") : nullptr;
        // A DataFile element without ParamCount, a missing root and text that does not parse also
        // give false, and pair is then left as it was.
        if (dataFile == nullptr || dataFile->Attribute("ParamCount") == nullptr)
            return false;
        recording_file::ReadCounters(dataFile, pair);
        return true;
    }
    // The closed pairs of the recording named label, in order: both headers of each pair
    // count exactly the records its files hold, each record carries the number its place
    // gives, each pair numbers on from the one before, and together they hold hits and
    // waves records from the first numbers on.
    void ExpectHeadersCountTheRecords(const std::string& label, uint32_t hits, uint32_t waves, uint32_t firstHit = 0,
                                      uint32_t firstWave = 0) const
    {
        // The numbers the next pair must start at, carried from pair to pair; this relies on the
        // names coming in recording order.
        uint32_t nextHit = firstHit;
        uint32_t nextWave = firstWave;
        // The underscore belongs to the match: label "Run" takes "Run_1.pra" but not "Run2_1.pra".
        for (const std::string& name : FilesWithExtension(".pra")) {
            if (name.rfind(label + "_", 0) != 0)
                continue;
            const std::string hitPath = folder + name;
            const std::string wavePath = hitPath.substr(0, hitPath.size() - 4) + ".aed";
            DataFilePair h, a;
            // A failed ASSERT leaves only this method; the calling test runs on.
            ASSERT_TRUE(CountersOf(hitPath, h)) << name;
            ASSERT_TRUE(CountersOf(wavePath, a)) << name;
            EXPECT_EQ(a.ParamCount, h.ParamCount) << name;
            EXPECT_EQ(a.WaveCount, h.WaveCount) << name;
            EXPECT_EQ(h.ParamStartIndex, nextHit) << name;
            EXPECT_EQ(h.WaveStartIndex, nextWave) << name;

            const std::string hitBytes = tarq_test::ReadFile(hitPath);
            // Hit records take 256 bytes each: 3 hits make a file of kDataOffset + 768 bytes. The
            // ull suffix keeps the product in 64 bits.
            EXPECT_EQ(hitBytes.size(), recording_file::kDataOffset + 256ull * h.ParamCount) << name;
            for (uint32_t k = 0; k < h.ParamCount && recording_file::kDataOffset + 256ull * (k + 1) <= hitBytes.size(); ++k) {
                // Copied out because the bytes in the string need not be aligned for a HitRecord.
                HitRecord r{};
                std::memcpy(&r, hitBytes.data() + recording_file::kDataOffset + 256ull * k, sizeof r);
                EXPECT_EQ(r.sequence, h.ParamStartIndex + k) << name << " hit " << k;
            }
            const std::string waveBytes = tarq_test::ReadFile(wavePath);
            // WaveDataSize is compared with the whole file, so it includes the region before
            // kDataOffset.
            EXPECT_EQ(waveBytes.size(), h.WaveDataSize) << name;
            size_t at = recording_file::kDataOffset;
            uint32_t found = 0;
            // Waveforms vary in length, so each record's sample count leads to the next one. An
            // unreadable record ends the walk with at short of the file's size, which fails the
            // check below.
            while (at < waveBytes.size()) {
                const WaveRecord* r = WaveRecordAt(waveBytes.data() + at, waveBytes.size() - at);
                if (r == nullptr)
                    break;
                EXPECT_EQ(r->index, h.WaveStartIndex + found) << name << " wave " << found;
                at += WaveRecordSize(r->sampleCount);
                ++found;
            }
            EXPECT_EQ(at, waveBytes.size()) << name;
            EXPECT_EQ(found, h.WaveCount) << name;
            // Taken from the header, not from the records found, so one bad pair does not fail all
            // later ones. The sum wraps at 32 bits: 0xFFFFFFF0 + 32 gives 16.
            nextHit = h.ParamStartIndex + h.ParamCount;
            nextWave = h.WaveStartIndex + h.WaveCount;
        }
        // hits and waves are compared as numbers one past the last record: with firstHit 100 and
        // 50 hits, pass 150.
        EXPECT_EQ(nextHit, hits);
        EXPECT_EQ(nextWave, waves);
    }
    std::vector<std::string> FilesWithExtension(const char* ext) const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir / "Data"))
            if (e.path().extension() == ext)
                names.push_back(e.path().filename().string());
        // The directory gives no fixed order. Sorting is by text, so "_10" comes before "_2"
        // unless numbers are padded to one width.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Optional because the folder is named after the running test, which SetUp looks up.
    std::optional<tarq_test::ProgramFolder> program;
    std::filesystem::path dir;
    std::string folder;
    tarq_test::EmptyViewLayout layout;
    FakeDriverState driver;
    PostedEvents events;
    std::unique_ptr<CKEMDataFileManager> store;
};

} // namespace store_test
