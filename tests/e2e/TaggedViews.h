#pragma once
// The views a tag is sought with: a hit list above a waveform view, and whether the hit count,
// the hit list and the waveform view stand at a tag.
#include <functional>
#include <string>

#include "UserSession.h"

namespace tarq_e2e {

// The hit count, the hit list and the waveform view stand at the tag: the count up to
// tolerance hits past its hit count (the hits held from firstHeld on, as the pane counts them),
// the list ending there, the waveform view at its waveform.
inline bool AtTag(const Layout& l, const StoredTag& tag, long long tolerance, long long firstHeld = 0)
{
    const long long count = l.PaneNumber(521) + firstHeld;
    const std::pair<long long, long long> hits = Shown(l, QStringLiteral("CKEMParamView"));
    const long long wave = Shown(l, QStringLiteral("CKEMWaveView")).first;
    return count >= tag.ParamNo && count <= tag.ParamNo + tolerance && hits.second + 1 >= tag.ParamNo &&
           hits.second < tag.ParamNo + tolerance && wave >= tag.WaveNo - 1 && wave <= tag.WaveNo + 1;
}

// Starts the program with the view groups a loaded default brings, a hit list above a
// waveform view, and whatever else edit sets in its settings file.
inline void StartWithListAboveWaveform(UserSession& user, const std::function<void(std::string&)>& edit = {})
{
    const std::string defaults = tarq_test::ReadFile(ProgramBinDir() / "resettings.aec");
    const std::string close = "</ViewGroup>";
    const size_t from = defaults.find("<ViewGroup");
    const size_t to = defaults.find(close, from);
    ASSERT_NE(to, std::string::npos);
    StartWithSettings(user, [&](std::string& settings) {
        ASSERT_TRUE(ReplaceViewGroups(settings, defaults.substr(from, to + close.size() - from)));
        if (edit)
            edit(settings);
    });
    if (::testing::Test::HasFatalFailure())
        return;
    const auto shown = [](const Layout& l, const char* view) {
        return l.Find("view", [&](const Layout::Item& i) { return i.Words.value(0) == QLatin1String(view); }) != nullptr;
    };
    user.WaitFor("the hit list and the waveform view",
                 [&](const Layout& l) { return shown(l, "CKEMParamView") && shown(l, "CKEMWaveView"); });
}

// The recording of hitFile replayed at full pace to its end, the end acknowledged (a shot
// named step).
inline void ReplayToItsEnd(UserSession& user, const fs::path& hitFile, const std::string& step)
{
    ReplayRecording(user, hitFile, false, 100000);
    if (!::testing::Test::HasFatalFailure())
        AcknowledgeReplayEnd(user, step);
}

} // namespace tarq_e2e
