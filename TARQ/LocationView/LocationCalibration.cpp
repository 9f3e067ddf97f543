/*
 * Picks an event of a located package, turns its hits into the arrays the Bresko dialog takes, and
 * runs that dialog to get a velocity back. A caller finds an event with one of the two search
 * functions, gathers its records into a CalibrationEvent, opens a dialog with
 * OpenCalibrationDialog and passes both to RunCalibrationDialog. That function builds the input
 * and feeds it in a fixed order: sensors, pairs, positions, modal run. Which dialog implementation
 * is made depends on a process-wide factory guarded by a mutex.
 */
#include "LocationView/LocationCalibration.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "KEMCommon/Language.h"
#include "Location/LocatePackage.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace {

// Forwards each interface call to the CBreskoDlgUI member, so the functions below depend on the
// interface alone.
class CBreskoCalibrationDialog final : public IVelocityCalibrationDialog {
public:
    explicit CBreskoCalibrationDialog(int languageId) : m_ui(languageId) {}
    void InitData(QWidget* owner) override { m_ui.InitData(owner, nullptr); }
    void SetVel(double velocity) override { m_ui.SetVel(velocity); }
    int SetSensorCoordinate(const COORDINATE* sensors, int n) override { return m_ui.SetSensorCoordinate(sensors, n); }
    int SetHyperbola(const HYPERBOLA* pairs, int n) override { return m_ui.SetHyperbola(pairs, n); }
    int SetLocationOriCoordinate(int x, int y, int z) override { return m_ui.SetLocationOriCoordinate(x, y, z); }
    int SetLocationCoordinate(const COORDINATE* points, int n) override { return m_ui.SetLocationCoordinate(points, n); }
    int SetLocationCoordinate(int x, int y, int z) override { return m_ui.SetLocationCoordinate(x, y, z); }
    int DoModal() override { return m_ui.DoModal(); }
    double ReturnVel() override { return m_ui.ReturnVel(); }

private:
    CBreskoDlgUI m_ui;
};

std::mutex g_factoryLock;
CalibrationDialogFactory g_factory;

} // namespace

int CalibrationCoordinate(double v)
{
    // The comparison is negated so that NaN, which fails every comparison, enters this branch and
    // comes out as 0. Values at or beyond 2147483647 in size are held there, because casting an
    // out-of-range double to int is undefined. In range, 12.9 gives 12 and -12.9 gives -12.
    if (!(std::fabs(v) < 2147483647.0))
        return v > 0 ? 2147483647 : (v < 0 ? -2147483647 : 0);
    return static_cast<int>(v);
}

std::optional<LocatedEventRef> EventOfMaxAmplitude(const CMultiSensorLocatePackage& package,
                                                   const CalibrationUsable& usable)
{
    std::optional<LocatedEventRef> chosen;
    double largest = 0.0;
    for (size_t i = 0; i < package.ClusterCount(); ++i) {
        const LocationCluster& cluster = package.Cluster(i);
        for (uint32_t e = 0; e < cluster.eventCount; ++e) {
            const double amplitude = package.ClusterEventMaxAmplitude(cluster, e);
            // The amplitude is compared first, so usable() is asked only about events that would
            // take the lead. Starting from 0 with a strict comparison leaves out events without a
            // positive amplitude.
            if (amplitude > largest && usable(cluster, e)) {
                largest = amplitude;
                chosen = LocatedEventRef{i, e};
            }
        }
    }
    return chosen;
}

std::optional<LocatedEventRef> EventNearPoint(const CMultiSensorLocatePackage& package, float px, float py,
                                              int radius, const CalibrationUsable& usable)
{
    const double r = static_cast<double>(radius);
    for (size_t i = 0; i < package.ClusterCount(); ++i) {
        const LocationCluster& cluster = package.Cluster(i);
        const double dx = cluster.x - static_cast<double>(px);
        const double dy = cluster.y - static_cast<double>(py);
        // Squared distances avoid a root. The bound is strict: with radius 5 a cluster at offset
        // (3, 4) gives 25 >= 25 and is passed over.
        if (dx * dx + dy * dy >= r * r)
            continue;
        for (uint32_t e = 0; e < cluster.eventCount; ++e)
            if (usable(cluster, e))
                return LocatedEventRef{i, e};
    }
    return std::nullopt;
}

int32_t BuildCalibrationInput(const CalibrationEvent& event, const SensorPositionLookup& sensors, int arriveTimeType,
                              CalibrationInput& out)
{
    out = CalibrationInput{};
    const size_t n = event.hits.size();
    for (const HitRecord& hit : event.hits) {
        COORDINATE c;
        std::memset(&c, 0, sizeof c);
        c.id = hit.channel;
        // An empty lookup counts as a missing sensor. The sensors gathered so far are dropped, so
        // the caller gets no partial input.
        if (!sensors || !sensors(hit.channel, c.x, c.y)) {
            out.sensors.clear();
            return hit.channel;
        }
        out.sensors.push_back(c);
    }
    const auto time = [arriveTimeType](const HitRecord& h) {
        return static_cast<int64_t>(arriveTimeType == 0 ? h.arrivalUs : h.peakUs);
    };
    // Written as i + 1 < n because n is unsigned and n - 1 would wrap for an event without hits.
    // Four hits give 3 + 2 + 1 = 6 pairs.
    for (size_t i = 0; i + 1 < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            HYPERBOLA pair;
            std::memset(&pair, 0, sizeof pair);
            pair.channelA = event.hits[i].channel;
            pair.channelB = event.hits[j].channel;
            // Both times are widened to 64 bits before the subtraction, so a negative difference
            // comes out right: times 100 and 130 give -30.
            pair.deltaT = static_cast<int32_t>(time(event.hits[i]) - time(event.hits[j]));
            out.pairs.push_back(pair);
        }
    }
    std::memset(&out.location, 0, sizeof out.location);
    out.location.x = event.x;
    out.location.y = event.y;
    // At most ten sequences are copied; with fewer hits the remaining entries keep the zeros of
    // the memset.
    for (size_t k = 0; k < std::min<size_t>(n, 10); ++k)
        out.location.hitSequence[k] = static_cast<int32_t>(event.hits[k].sequence);
    return 0;
}

std::unique_ptr<IVelocityCalibrationDialog> MakeCalibrationDialog(int languageId)
{
    {
        // The factory runs while this lock is held, so it must not call MakeCalibrationDialog or
        // SetCalibrationDialogFactory itself: std::mutex is not recursive.
        std::lock_guard lock(g_factoryLock);
        if (g_factory)
            return g_factory(languageId);
    }
    return std::make_unique<CBreskoCalibrationDialog>(languageId);
}

void SetCalibrationDialogFactory(CalibrationDialogFactory factory)
{
    std::lock_guard lock(g_factoryLock);
    g_factory = std::move(factory);
}

std::unique_ptr<IVelocityCalibrationDialog> OpenCalibrationDialog(const CalibrationRequest& request)
{
    auto dialog = MakeCalibrationDialog(g_PrimaryLanguageId.load());
    if (dialog == nullptr)
        return nullptr;
    dialog->InitData(request.owner);
    // m/s from mm/µs, multiplied in single precision as the velocity is kept.
    dialog->SetVel(static_cast<double>(request.soundVelocity * 1000.0f));
    return dialog;
}

std::optional<double> RunCalibrationDialog(IVelocityCalibrationDialog& dialog, const CalibrationEvent& event,
                                           const CalibrationRequest& request)
{
    CalibrationInput input;
    if (const int32_t missing = BuildCalibrationInput(event, request.sensors, request.arriveTimeType, input);
        missing != 0) {
        ui::messageBox(ui::L("通道 %1 没有传感器位置，无法做声速校准。",
                             "Channel %1 has no sensor position; the velocity cannot be calibrated.")
                           .arg(missing),
                       ui::Buttons::Ok, ui::Icon::Warning);
        return std::nullopt;
    }
    const int pairs = dialog.SetSensorCoordinate(input.sensors.data(), static_cast<int>(input.sensors.size()));
    // The dialog's return value is taken as its pair count; a negative one ends the run even when
    // minimumPairs is 0.
    if (pairs < 0 || pairs < request.minimumPairs)
        return std::nullopt;
    // The smaller of the two counts is passed, so the dialog is not told of more pairs than the
    // array holds.
    dialog.SetHyperbola(input.pairs.data(), std::min(pairs, static_cast<int>(input.pairs.size())));
    const int x = CalibrationCoordinate(event.x);
    const int y = CalibrationCoordinate(event.y);
    dialog.SetLocationOriCoordinate(x, y, 0);
    dialog.SetLocationCoordinate(&input.location, 1);
    dialog.SetLocationCoordinate(x, y, 0);
    if (dialog.DoModal() != ui::IdOk)
        return std::nullopt;
    return dialog.ReturnVel();
}
