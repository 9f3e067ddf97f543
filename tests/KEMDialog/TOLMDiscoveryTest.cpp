// The pure rules of device discovery: which datagrams announce a device, what a device's
// reply gives, which identities may enter "Config.Ini", and the transfer-setting checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "KEMCommon/IniCache.h"
#include "KEMDialog/TOLMDiscovery.h"
#include "support/TempFolder.h"

namespace {

using tolm_discovery::ExtractDeviceId;
using tolm_discovery::IsAcceptableDeviceId;
using tolm_discovery::IsAnnouncement;

// Builds a valid datagram of 19 bytes: two mark bytes, 16 data bytes and a checksum. The sum
// covers the data bytes alone and keeps its low eight bits: 0xF0 to 0xFF add up to 3960, or 0xF78,
// so the last byte is 0x78.
std::vector<uint8_t> Announcement()
{
    std::vector<uint8_t> bytes{0xA5, 0xA6};
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i) {
        bytes.push_back(static_cast<uint8_t>(0xF0 + i)); // the sum passes 255
        sum += bytes.back();
    }
    bytes.push_back(static_cast<uint8_t>(sum));
    return bytes;
}

TEST(TOLMDiscovery, OnlyWholeAnnouncementsWithTheirChecksumCount)
{
    const std::vector<uint8_t> good = Announcement();
    EXPECT_TRUE(IsAnnouncement(good.data(), good.size()));

    // Each variant breaks one rule and keeps the others. Index 18 is the checksum byte; the mark
    // is not part of the sum, so badMark still has a correct checksum and must fail for its mark.
    std::vector<uint8_t> shorter(good.begin(), good.end() - 1);
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    std::vector<uint8_t> badSum = good;
    badSum[18] ^= 0x01;
    std::vector<uint8_t> badMark = good;
    badMark[1] = 0xA5;
    for (const auto* bytes : {&shorter, &longer, &badSum, &badMark})
        EXPECT_FALSE(IsAnnouncement(bytes->data(), bytes->size()));
    // The length is the right one, so the null pointer itself has to be noticed before a byte is
    // read.
    EXPECT_FALSE(IsAnnouncement(nullptr, 19));
}

TEST(TOLMDiscovery, ReplyGivesTheIdentityAndTheKnownFields)
{
    const std::string reply = "device_id=D0042#k9t_target_ip=192.168.1.100#k9t_target_port=9000";
    EXPECT_EQ(ExtractDeviceId(reply), "D0042");
    const TOLMDeviceInfo info = TOLMDeviceInfo::FromReply(reply);
    EXPECT_EQ(info.Get("device_id"), "D0042");
    EXPECT_EQ(info.Get("k9t_target_ip"), "192.168.1.100");
    EXPECT_EQ(info.Get("k9t_target_port"), "9000");
    // A known key that the reply does not contain reads as empty text, the same as one whose entry
    // was ignored.
    EXPECT_EQ(info.Get("k9t_slow_enable"), "");

    // Runs of '#' are one separator; a value holding '=' and unknown keys are ignored.
    const TOLMDeviceInfo odd = TOLMDeviceInfo::FromReply("##k9t_slow_enable=1###cache_mode_enable=a=b#colour=red#device_id=");
    EXPECT_EQ(odd.Get("k9t_slow_enable"), "1");
    EXPECT_EQ(odd.Get("cache_mode_enable"), "");
    EXPECT_EQ(odd.Get("colour"), "");

    // A reply without an identity gives empty text, while one that is too long is cut to the
    // maximum length, not refused.
    EXPECT_EQ(ExtractDeviceId("k9t_send_enable=1"), "");
    EXPECT_EQ(ExtractDeviceId("device_id=" + std::string(400, 'x')).size(), tolm_discovery::kMaxIdentityLength);
}

TEST(TOLMDiscovery, OnlyIdentitiesThatCouldBreakTheSettingsTextAreRefused)
{
    struct Case {
        std::string id;
        bool accepted;
    };
    // Refused are the empty identity and those with control bytes, DEL included. A line break
    // would start a new line in the settings text, and "x]\r\n[Other" could even open another
    // section. Brackets, '=' and UTF-8 bytes are accepted. The last case gives its length, as the
    // string would otherwise end at the NUL.
    const Case cases[] = {
        {"D0042", true},
        {"dev 7-a.b", true},
        {"", false},
        {"a=b", true},
        {"[Default]", true},
        {"\xE8\xAE\xBE\xE5\xA4\x87", true},
        {"x]\r\n[Other", false},
        {"line\nbreak", false},
        {"tab\there", false},
        {"del\x7F", false},
        {std::string("nul\0x", 5), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsAcceptableDeviceId(c.id), c.accepted) << c.id;

    // What is taken comes back from "Config.Ini" as it went in, beside the keys around it.
    tarq_test::TempFolder folder("tolm_ids");
    const std::string path = (folder.Path() / "Config.Ini").string();
    IniCache::Load(path);
    // Only accepted cases advance the number, so the five of them become TOLM0 to TOLM4 without
    // gaps and TOLMCount is 5.
    int i = 0;
    for (const Case& c : cases)
        if (c.accepted)
            IniCache::SetString("TOLM" + std::to_string(i++), c.id);
    IniCache::SetInt("TOLMCount", i);
    ASSERT_EQ(IniCache::Save(), 1);
    // Loading again makes the following reads come from the saved file and not from the values
    // just set.
    IniCache::Load(path);
    EXPECT_EQ(IniCache::GetInt("TOLMCount"), i);
    // Walking the cases in the same order gives each accepted identity the number it was saved
    // under.
    i = 0;
    for (const Case& c : cases) {
        if (c.accepted) {
            EXPECT_EQ(IniCache::GetString("TOLM" + std::to_string(i++)), c.id);
        }
    }
    IniCache::Load("");
}

TEST(TOLMDiscovery, TransferSettingChecks)
{
    auto record = [](const std::string& ip, const std::string& port, const std::string& slow) {
        TOLMDeviceInfo info;
        info.Set("k9t_target_ip", ip);
        info.Set("k9t_target_port", port);
        info.Set("k9t_slow_enable", slow);
        return info;
    };
    const std::vector<TOLMDeviceInfo> records = {
        record("10.0.0.5", "9000", "0"), record("10.0.0.5", "9000", "0"), record("10.0.0.5", "9001", "0"),
        record("10.0.0.5", "9000", "1"), record("auto", "9000", "0")};
    // Records are compared by address, port and slow setting. Record 1 equals record 0; record 2
    // differs in port, 3 in the slow setting and 4 in address. A single record has nothing to
    // disagree with.
    EXPECT_EQ(tolm_discovery::InconsistentRecords(records), (std::vector<size_t>{2, 3, 4}));
    EXPECT_TRUE(tolm_discovery::InconsistentRecords({records[0]}).empty());

    const std::vector<std::array<uint32_t, 4>> pc = {{127, 0, 0, 1}, {10, 0, 0, 5}};
    EXPECT_TRUE(tolm_discovery::SendsToThisPc(records[0], pc, "192.168.1.100"));
    EXPECT_FALSE(tolm_discovery::SendsToThisPc(record("10.0.0.6", "", ""), pc, "192.168.1.100"));
    EXPECT_FALSE(tolm_discovery::SendsToThisPc(records[4], pc, "192.168.1.100"));
    EXPECT_TRUE(tolm_discovery::SendsToThisPc(records[4], pc, "10.0.0.5"));
    // The target is read as four numbers: what follows them (a line end, a blank) does not
    // matter, a number that is not the PC's does.
    for (const char* target : {"10.0.0.5\r\n", "10.0.0.5 ", " 10.0.0.5", "10.0.0.5x", "10.0.0.5.7", "10.0.0.+5"})
        EXPECT_TRUE(tolm_discovery::SendsToThisPc(record(target, "", ""), pc, "")) << target;
    // Each of these lacks four readable numbers or has a wrong one: a blank before a dot and a
    // leading letter both stop the reading. 4294967301 is 2^32 + 5, so it must not wrap round to 5
    // and match.
    for (const char* target : {"10.0.0.", "10.0.0", "10 .0.0.5", "10.0.0.-5", "10.0.0.4294967301", "x10.0.0.5", ""})
        EXPECT_FALSE(tolm_discovery::SendsToThisPc(record(target, "", ""), pc, "")) << target;

    std::array<uint32_t, 4> parsed{};
    EXPECT_TRUE(tolm_discovery::ParseIPv4("192.168.1.100", &parsed));
    EXPECT_EQ(parsed, (std::array<uint32_t, 4>{192, 168, 1, 100}));
    // Three numbers are not enough: the parser reports failure when the fourth is missing.
    EXPECT_FALSE(tolm_discovery::ParseIPv4("1.2.3", &parsed));
}

} // namespace
