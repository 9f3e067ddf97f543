// A long test on the plate: a recording of hundreds of thousands of events built in place and
// replayed into the plate view until it located them all.
#pragma once

#include "LocatedSources.h"

namespace {

// A long test on the plate alone: events from its two sources in turn, four hits each, in
// pairs large enough for a recording to hold them all.
inline tarq_test::RecordingBuilder::Shape LongPlateShape(uint32_t events)
{
    tarq_test::RecordingBuilder::Shape shape =
        tarq_test::ArrivalsShape(events, {PlateArrivals(kPlateSources[0], 4), PlateArrivals(kPlateSources[1], 4)});
    shape.PairMiB = 4;
    return shape;
}

// What a long replay, and the location of its events, may take on a busy machine.
constexpr int kLongMs = 30 * 60 * 1000;

} // namespace

class LongPlateTest : public LocatedSources {
protected:
    // A recording of that many plate events in the program folder's data folder, replayed into
    // the views of layout until the plate located every event.
    void ReplayLongTest(uint32_t events, const std::string& layout)
    {
        const fs::path data = user.Home() / "Data";
        fs::create_directories(data);
        g_SystemConfig.DriverName = "CKEMDrive_USB30_16Bit";
        const tarq_test::RecordingBuilder::Shape shape = LongPlateShape(events);
        if (m_first.empty())
            m_first = tarq_test::RecordingBuilder::Build(data.string() + "/", shape);
        ASSERT_FALSE(m_first.empty());
        StartWith(layout, "the plate view", PlateShown);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ReplayToTheEnd(data / m_first, shape.Hits, kLongMs);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        WaitForLocated(kPlate, events, kLongMs);
    }

    // The table export chosen and saved over file, the overwrite confirmed: the layout once its
    // progress shows.
    Layout StartExport(const fs::path& file)
    {
        ChooseViewEntry(kPlate, QStringLiteral("101"));
        const QString dialog = QStringLiteral("QFileDialog");
        user.TryWaitFor("the file dialog", [&](const Layout& l) {
            return Enabled(l.Control(l.Window(dialog), QStringLiteral("fileNameEdit")));
        }, UserSession::kWaitMs);
        user.Fill(dialog, QStringLiteral("fileNameEdit"), Q(file));
        UserSession::Key("Return");
        Answer(user, QString::fromStdString(file.filename().string()), {QString::fromUtf8("是(Y)"), QStringLiteral("Yes")});
        return user.WaitFor("the export's progress",
                            [](const Layout& l) { return l.Window(QStringLiteral("progressWnd")) != nullptr; });
    }

    const QString kPlate = QStringLiteral("CKEMLocationView_Plane");
    std::string m_first;
};
