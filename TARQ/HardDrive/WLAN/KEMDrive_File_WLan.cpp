/*
 * Replays wireless recordings through the same card class that live devices use.
 * BuildCardsFromRows makes the cards from the configuration rows; StartSample then opens the
 * recording and its store, sets start time, ranges and speeds on the replay thread and runs it.
 * Seek and the setup dialog act on that same thread. Activate and Deactivate only change the open
 * flag and the card states.
 */
#include "HardDrive/WLAN/KEMDrive_File_WLan.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "HardDrive/SetupDialogSlot.h"
#include "HardDrive/WLAN/HardWare_WLan.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"

namespace {

SetupDialogSlot<CKEMDrive_File_WLan, bool> g_SetupDialog;

} // namespace

CKEMDrive_File_WLan::CKEMDrive_File_WLan() = default;

CKEMDrive_File_WLan::~CKEMDrive_File_WLan()
{
    // Ended in the destructor's body, while the members of this class still exist.
    EndReplayThread(m_thread);
}

void CKEMDrive_File_WLan::SetSetupDialog(SetupDialog dialog)
{
    g_SetupDialog.Install(std::move(dialog));
}

void CKEMDrive_File_WLan::BuildCardsFromRows()
{
    const std::vector<CChannelConfigGridRow>& rows = g_SystemConfig.Rows;
    // The row index is the card number, so a row that is skipped leaves a gap instead of shifting
    // later cards: row 4 is always card 4.
    for (size_t r = 0; r < rows.size() && r < size_t(kMaxCards); ++r) {
        const CChannelConfigGridRow& row = rows[r];
        if (row.Exsisted == 0)
            continue;
        CKEM_HardWare* card = CreateCard(nullptr, int(r));
        if (card == nullptr || card->ChannelCount() == 0)
            continue;
        // Ready at once, as a replay has no device to configure.
        card->CardState = CHardWare_WLan::kStateReady;
        // The hit conversion reads its gain, sample frequency and HDT from this record, so the
        // settings must be in place before any hit is built.
        CardChannelRecord& rec = card->ChannelRecords()[0];
        rec.IsStreaming = row.IsStreaming;
        rec.ParamEnable = row.ParamEnable;
        rec.WaveEnable = row.WaveEnable;
        rec.IncrementDB = row.IncrementDB;
        rec.Gain = row.Gain;
        rec.SampleThreshold = row.SampleThreshold;
        rec.ParamThreashold = row.ParamThreashold;
        rec.FilterHigh = row.FilterHigh;
        rec.FilterLow = row.FilterLow;
        rec.DigFilterType = row.DigFilterType;
        rec.DigFilterLow = row.DigFilterLow;
        rec.DigFilterHigh = row.DigFilterHigh;
        rec.WaveMode = row.WaveMode;
        rec.PreSampleLength = row.PreSampleLength;
        rec.SampleFreq = row.SampleFreq;
        rec.SampleLength = row.SampleLength;
        rec.ParamInterval = row.ParamInterval;
        rec.ParamLockOut = row.ParamLockOut;
        rec.ParamPDT = row.ParamPDT;
    }
}

void CKEMDrive_File_WLan::Activate(const int*, int, int)
{
    // Deactivate closes the drive, so a later activation opens it again. Every card then becomes
    // ready, including those marked failed.
    if (Opened() == 0)
        Open(0);
    std::lock_guard lock(CardLock());
    for (int n = 0; n < kMaxCards; ++n)
        if (CKEM_HardWare* card = CardSlot(n))
            card->CardState = CHardWare_WLan::kStateReady;
}

void CKEMDrive_File_WLan::Deactivate()
{
    if (Opened() == 0)
        return;
    std::lock_guard lock(CardLock());
    for (int n = 0; n < kMaxCards; ++n) {
        CKEM_HardWare* card = CardSlot(n);
        // Only ready cards are marked failed; other states stay as they are.
        if (card && card->CardState == CHardWare_WLan::kStateReady)
            card->CardState = CHardWare_WLan::kStateFailed;
    }
    SetOpened(0);
}

int CKEMDrive_File_WLan::StartSample()
{
    // A replay already running counts as success and is not restarted.
    if (State() == 1)
        return 1;
    if (!OpenNamedRecording())
        return 0;
    // Whatever the store still holds from an earlier replay is closed before OpenReplayStore fills
    // it again.
    m_store->CloseAll(1);
    const bool recompute = g_SystemConfig.ReplayWaveToParam != 0;
    // When hits are recomputed from waveforms, the recording's start is read separately from the
    // .aed file into the thread.
    if (recompute) {
        if (!PrepareRecompute())
            return 0;
        const std::string base = RecordingBase(g_SystemConfig.ReplayFilePath, g_SystemConfig.ReplayFileName);
        const int fd = ::open((base + ".aed").c_str(), O_RDONLY | O_CLOEXEC);
        const bool read = fd >= 0 && ReadRecordingStart(fd, true, *m_thread);
        // The descriptor serves only that read, so it is closed on success and failure alike,
        // before the message is shown.
        if (fd >= 0)
            ::close(fd);
        if (!read) {
            ShowUserMessage(LoadResString(kStrOpenFailed));
            return 0;
        }
    }
    if (!OpenReplayStore(*m_store, recompute))
        return 0;
    // Reached only once everything is open, so a failed opening returns without entering the
    // sampling state. The recording's own start time is set after this call.
    CKEMDrive::StartSample();
    SetStartTime(m_thread->GetStartTime());
    SetReplayRanges(*m_store, *m_thread);
    // The speeds the settings hold now, also for a replay no settings sheet came before.
    ApplyReplaySpeeds(*m_thread);
    return RunReplay(m_replaying) ? 1 : 0;
}

void CKEMDrive_File_WLan::ShowSetupDialog()
{
    if (!g_SetupDialog.Run(*this))
        return;
    // Reached only when the dialog reports true; otherwise the speeds stay unchanged.
    ApplyReplaySpeeds(*m_thread);
}

CKEM_HardWare* CKEMDrive_File_WLan::CreateCard(CKEM_HardWare* existing, int cardNo)
{
    if (cardNo < 0 || cardNo >= kMaxCards)
        return nullptr;
    // Takes ownership of a card passed in. A number out of range returns before this, and the
    // caller then still owns its card. The returned pointer is valid only as long as the slot
    // keeps the card.
    std::unique_ptr<CKEM_HardWare> card(existing != nullptr ? existing : new CHardWare_WLan());
    card->ChannelRecords()[0].ChannelIndex = 0;
    CKEM_HardWare* raw = card.get();
    SetCardSlot(cardNo, std::move(card));
    return raw;
}

CKEM_HardWare* CKEMDrive_File_WLan::GetCardByChannel(int channel)
{
    if (channel < 1 || channel > kLastChannel)
        return nullptr;
    // With one channel per card, channel 5 is the card in slot 4.
    return CardSlot(channel - 1);
}

void CKEMDrive_File_WLan::Seek(uint32_t waveNo, uint32_t paramNo)
{
    // Before the thread is created there is no position to move. MoveTo takes the hit number
    // first, the reverse of this method's order.
    if (m_thread->IsCreated())
        m_thread->MoveTo(paramNo, waveNo);
}

int RegisterKEMDrive_File_WLan()
{
    return CKEMDrive_File::RegisterReplayDriver<CKEMDrive_File_WLan>(nullptr);
}

void AddKEMDrive_File_WLanGlobalHooks()
{
    // Registration runs when the hook is called, not here.
    AddGlobalObjectHook(GlobalObjectSlot::DriverClassesFirst, [] { return RegisterKEMDrive_File_WLan(); }, nullptr);
}
