/*
 * Checks the arithmetic between a base SYSTEMTIME plus a nanosecond offset and the separate
 * second, millisecond, microsecond and nanosecond fields. FieldsFrom splits the moment, OffsetFrom
 * joins chosen fields again, and MakeTag with TagTimeText carry the result into a tag and its
 * text. The dates are fixed, so the results do not depend on the clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/TagDialogs.h"

namespace {

SYSTEMTIME At(int year, int month, int day, int hour, int minute, int second, int ms)
{
    SYSTEMTIME t{};
    t.wYear = static_cast<uint16_t>(year);
    t.wMonth = static_cast<uint16_t>(month);
    t.wDay = static_cast<uint16_t>(day);
    t.wHour = static_cast<uint16_t>(hour);
    t.wMinute = static_cast<uint16_t>(minute);
    t.wSecond = static_cast<uint16_t>(second);
    t.wMilliseconds = static_cast<uint16_t>(ms);
    return t;
}

} // namespace

TEST(TagTime, FieldsShowTheMomentAndGiveTheOffsetBack)
{
    const SYSTEMTIME base = At(2026, 3, 9, 12, 0, 0, 950);
    const int64_t t0 = tag_time::CivilSeconds(base);
    const tag_time::Fields shown = tag_time::FieldsFrom(base, 600000);
    EXPECT_EQ(shown.Seconds, t0);
    EXPECT_EQ(shown.Ms, 950u);
    EXPECT_EQ(shown.Us, 600u);
    EXPECT_EQ(shown.Ns, 0u);
    EXPECT_EQ(tag_time::OffsetFrom(base, shown), 600000u);

    // An offset that carries into the next millisecond and second.
    const tag_time::Fields carried = tag_time::FieldsFrom(base, 50'123'456);
    // 50'123'456 ns is 50 ms, 123 us and 456 ns; 950 + 50 makes 1000 ms, so the second goes up by
    // one and the milliseconds restart at 0.
    EXPECT_EQ(carried.Seconds, t0 + 1);
    EXPECT_EQ(carried.Ms, 0u);
    EXPECT_EQ(carried.Us, 123u);
    EXPECT_EQ(carried.Ns, 456u);

    EXPECT_EQ(tag_time::FieldsFrom(At(1601, 1, 1, 0, 0, 0, 0), 0).Seconds, 0) << "no date before 1900";
}

TEST(TagTime, OffsetFromTheChosenFields)
{
    const SYSTEMTIME base = At(2026, 3, 9, 12, 0, 0, 950);
    const int64_t t0 = tag_time::CivilSeconds(base);
    // A later second counts from the full base time, milliseconds included: two seconds on at 0 ms
    // is 2000 - 950 = 1050 ms.
    const struct {
        const char* what;
        tag_time::Fields chosen;
        uint64_t offset;
    } cases[] = {
        {"micro- and nanoseconds, the last two digits dropped", {t0, 950, 123, 456}, 123'400},
        {"an earlier second keeps the base second", {t0 - 5, 950, 7, 0}, 7'000},
        {"fewer milliseconds within the base second is the base", {t0, 100, 999, 999}, 0},
        {"a later second", {t0 + 2, 0, 0, 0}, 1'050'000'000},
        {"later the next day", {t0 + 86400, 950, 0, 0}, 86'400'000'000'000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tag_time::OffsetFrom(base, c.chosen), c.offset) << c.what;
}

TEST(TagTime, TagsKeepTheirMomentAndShowIt)
{
    const SYSTEMTIME base = At(2026, 12, 31, 23, 59, 59, 999);
    SessionTag small = tag_time::MakeTag(base, 123'456);
    EXPECT_EQ(small.USNS, 123'456u);
    EXPECT_EQ(tag_time::TagTimeText(small), QStringLiteral("31:23:59:59:999:123:456"));

    // Ten seconds do not fit the settings' 32-bit nanoseconds: the base moves instead.
    SessionTag large = tag_time::MakeTag(base, 10'000'123'456);
    EXPECT_EQ(large.USNS, 123'456u);
    // A 32-bit count ends at 4'294'967'295 ns. Ten whole seconds go into the base, so 23:59:59.999
    // on 31 December becomes 00:00:09.999 on 1 January, and the one-digit day is padded with a
    // blank.
    EXPECT_EQ(large.Time.wYear, 2027);
    EXPECT_EQ(tag_time::TagTimeText(large), QStringLiteral(" 1:00:00:09:999:123:456"));
}
