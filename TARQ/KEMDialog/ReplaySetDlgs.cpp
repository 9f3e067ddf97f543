/*
 * Assembles three settings sheets for replaying recordings and keeps their grids in step with the
 * replay driver. A constructor picks the driver and adds the pages; OnInitDialog then opens that
 * driver, hands it to the grid pages, creates pages by activating them and loads the grids.
 * OnRefresh activates the driver again and reloads. Two of the sheets also listen on g_ErrorEvent
 * and reload when a device-configuration code arrives, so they unhook before their pages are
 * destroyed.
 */
#include "KEMDialog/ReplaySetDlgs.h"

#include <QPushButton>

#include "HardDrive/KEMDrive.h"
#include "KEMCommon/ErrorEvent.h"
#include "UiKit/Res.h"

// USB recordings

CKEMSystemReplaySetDlg_USB20::CKEMSystemReplaySetDlg_USB20(CKEMDrive* drive, QWidget* parent)
    : CKEMPropertySheet(kCaptionId, true, parent), m_drive(CurrentDriver(drive, &m_keep))
{
    // AddPage keeps callbacks that refer to the page, which works because the pages are members of
    // the sheet. The order here is the tab order, not the order of activation on opening.
    AddPage(m_hit);
    AddPage(m_wave);
    AddPage(m_save);
    AddPage(m_replay);
    g_ErrorEvent.Hook<CKEMSystemReplaySetDlg_USB20>(this, &CKEMSystemReplaySetDlg_USB20::OnBusEvent);
}

CKEMSystemReplaySetDlg_USB20::~CKEMSystemReplaySetDlg_USB20()
{
    // Unhooking has to come first: the page members are destroyed after this body, and OnBusEvent
    // reaches into them.
    g_ErrorEvent.Unhook(this);
}

bool CKEMSystemReplaySetDlg_USB20::OnInitDialog()
{
    if (!CKEMPropertySheet::OnInitDialog())
        return false;
    RelabelHelp(*this);
    if (m_drive != nullptr)
        m_drive->Open(1);
    m_hit.SetTargetDriver(m_drive);
    m_wave.SetTargetDriver(m_drive);
    // Each activation creates its page, which the reloads below rely on; the replay page comes
    // last because the last one activated stays in front.
    ActivateOnOpening(&m_save);
    ActivateOnOpening(&m_wave);
    ActivateOnOpening(&m_hit);
    ActivateOnOpening(&m_replay);
    m_wave.ReloadFromCards();
    m_hit.ReloadFromCards();
    FocusOk(*this);
    return true;
}

void CKEMSystemReplaySetDlg_USB20::ReloadGrids()
{
    ReloadIfShown(m_hit);
    ReloadIfShown(m_wave);
}

void CKEMSystemReplaySetDlg_USB20::OnRefresh()
{
    EnableRefresh(*this, false);
    if (m_drive != nullptr)
        m_drive->Activate(nullptr, 0, 1);
    ReloadGrids();
    EnableRefresh(*this, true);
}

void CKEMSystemReplaySetDlg_USB20::OnBusEvent(int code, const char*, intptr_t, const char*, int)
{
    if (IsDeviceConfigCode(code))
        ReloadGrids();
}

// 16-bit USB 3.0 recordings

CKEMSystemReplaySetDlg_USBT5120::CKEMSystemReplaySetDlg_USBT5120(CKEMDrive* drive, QWidget* parent)
    : CKEMPropertySheet(kCaptionId, true, parent), m_drive(CurrentDriver(drive, &m_keep))
{
    AddPage(m_hardware, ui::str(kHardwareTitleId));
    AddPage(m_hit);
    AddPage(m_wave);
    AddPage(m_fft);
    AddPage(m_outParameter);
    AddPage(m_other);
    AddPage(m_replay);
}

// No unhook is needed, as this sheet never hooks g_ErrorEvent; the sheet itself reloads its grids
// only on opening and on Refresh.
CKEMSystemReplaySetDlg_USBT5120::~CKEMSystemReplaySetDlg_USBT5120() = default;

bool CKEMSystemReplaySetDlg_USBT5120::OnInitDialog()
{
    if (!CKEMPropertySheet::OnInitDialog())
        return false;
    RelabelHelp(*this);
    if (m_drive != nullptr)
        m_drive->Open(1);
    m_hardware.SetTargetDriver(m_drive);
    m_hit.SetTargetDriver(m_drive);
    m_wave.SetTargetDriver(m_drive);
    // The pages m_fft, m_outParameter and m_other are not activated here, so they are created when
    // the user first opens them, and OK writes none of them before that.
    ActivateOnOpening(&m_hardware);
    ActivateOnOpening(&m_wave);
    ActivateOnOpening(&m_hit);
    ActivateOnOpening(&m_replay);
    m_wave.ReloadFromCards();
    m_hit.ReloadFromCards();
    m_hardware.ReloadFromCards();
    FocusOk(*this);
    return true;
}

void CKEMSystemReplaySetDlg_USBT5120::OnRefresh()
{
    EnableRefresh(*this, false);
    if (m_drive != nullptr)
        m_drive->Activate(nullptr, 0, 1);
    // The hit page has its own refresh call instead of ReloadIfShown; opening the sheet has
    // already activated it.
    m_hit.RefreshAndShowCount();
    ReloadIfShown(m_wave);
    ReloadIfShown(m_hardware);
    EnableRefresh(*this, true);
}

// Wireless recordings

CKEMSystemReplaySetDlg_WLan::CKEMSystemReplaySetDlg_WLan(CKEMDrive* drive, QWidget* parent)
    : CKEMPropertySheet(kCaptionId, true, parent), m_drive(CurrentDriver(drive, &m_keep))
{
    AddPage(m_hit);
    AddPage(m_wave);
    AddPage(m_replay);
    g_ErrorEvent.Hook<CKEMSystemReplaySetDlg_WLan>(this, &CKEMSystemReplaySetDlg_WLan::OnBusEvent);
}

CKEMSystemReplaySetDlg_WLan::~CKEMSystemReplaySetDlg_WLan()
{
    g_ErrorEvent.Unhook(this);
}

bool CKEMSystemReplaySetDlg_WLan::OnInitDialog()
{
    if (!CKEMPropertySheet::OnInitDialog())
        return false;
    RelabelHelp(*this);
    if (m_drive != nullptr)
        m_drive->Open(1);
    m_hit.SetTargetDriver(m_drive);
    m_wave.SetTargetDriver(m_drive);
    ActivateOnOpening(&m_wave);
    ActivateOnOpening(&m_hit);
    ActivateOnOpening(&m_replay);
    m_wave.ReloadFromCards();
    m_hit.ReloadFromCards();
    FocusOk(*this);
    return true;
}

void CKEMSystemReplaySetDlg_WLan::ReloadGrids()
{
    ReloadIfShown(m_hit);
    ReloadIfShown(m_wave);
}

void CKEMSystemReplaySetDlg_WLan::OnRefresh()
{
    EnableRefresh(*this, false);
    if (m_drive != nullptr)
        m_drive->Activate(nullptr, 0, 1);
    ReloadGrids();
    EnableRefresh(*this, true);
}

void CKEMSystemReplaySetDlg_WLan::OnBusEvent(int code, const char*, intptr_t, const char*, int)
{
    if (IsDeviceConfigCode(code))
        ReloadGrids();
}
