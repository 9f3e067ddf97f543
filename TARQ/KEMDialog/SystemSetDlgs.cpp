/*
 * Assembles the acquisition settings sheets for several kinds of hardware. Most follow one path:
 * the constructor adds the pages and resolves the driver, OnInitDialog runs the base opening and
 * then activates pages, and OnRefresh drives the hardware again before it reloads grids. Two USB
 * sheets share their opening and Refresh through CKEMSystemSetDlg_UsbBase, which works on page
 * pointers handed over by the derived classes. The wireless sheet also reloads its grids on
 * configuration events from the global g_ErrorEvent. The networked-device sheet holds no driver.
 * Calls on the driver are skipped while m_drive is null.
 */
#include "KEMDialog/SystemSetDlgs.h"

#include <QPushButton>

#include "HardDrive/KEMDrive.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/Language.h"
#include "Platform/TickCount.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

// fn runs synchronously between the two calls, so the window covers just the time fn takes. fn
// must not throw, as the end call is reached only when it returns.
void WithProgressWindow(const std::function<void()>& fn)
{
    StartProgressWndThread(&g_ProgressWndThread);
    fn();
    EndProgressWndThread(&g_ProgressWndThread);
}

// 16-bit USB 3.0

CKEMSystemSetDlg_Usb30_16Bit::CKEMSystemSetDlg_Usb30_16Bit(CKEMDrive* drive, QWidget* parent)
    : CKEMPropertySheet(kCaptionId, true, parent), m_drive(CurrentDriver(drive, &m_keep))
{
    // The hardware page has to stay the first one added, because OnOK returns to it by index 0.
    // The initializer of m_drive passes &m_keep, so m_keep must also stay declared ahead of
    // m_drive.
    AddPage(m_hardware, ui::str(kHardwareTitleId));
    AddPage(m_hit);
    AddPage(m_wave);
    AddPage(m_save);
    AddPage(m_fft);
    AddPage(m_outParameter);
    AddPage(m_other);
    WithProgressWindow([] {});
    m_hardware.SetTargetDriver(m_drive);
    m_hit.SetTargetDriver(m_drive);
    m_wave.SetTargetDriver(m_drive);
}

CKEMSystemSetDlg_Usb30_16Bit::~CKEMSystemSetDlg_Usb30_16Bit() = default;

bool CKEMSystemSetDlg_Usb30_16Bit::OnInitDialog()
{
    if (!CKEMPropertySheet::OnInitDialog())
        return false;
    RelabelHelp(*this);
    ActivateOnOpening(&m_hardware);
    ActivateOnOpening(&m_wave);
    ActivateOnOpening(&m_hit);
    FocusOk(*this);
    return true;
}

// A press within kRefreshDebounceMs of the end of the previous refresh is dropped, which absorbs
// clicks that piled up while the hardware was being opened.
void CKEMSystemSetDlg_Usb30_16Bit::OnRefresh()
{
    // With the last refresh at 0xFFFFFF00 and now at 0x00000100, the subtraction gives 0x200 = 512
    // ms, so the press is still ignored across the wrap. m_refreshed keeps the first press from
    // being measured against the initial 0.
    const uint32_t now = GetTickCountMs();
    // Unsigned difference: the 32-bit tick count may have wrapped in between.
    if (m_refreshed && now - m_lastRefresh < kRefreshDebounceMs)
        return;
    // The driver is opened before the grids reload, so that they show the newly detected state.
    // The Refresh button stays disabled until that work is done.
    EnableRefresh(*this, false);
    if (m_drive != nullptr)
        m_drive->Open(1);
    m_hit.RefreshAndShowCount();
    ReloadIfShown(m_wave);
    ReloadIfShown(m_hardware);
    if (QPushButton* ok = Button(kOkId)) {
        ok->setEnabled(true);
        ok->setFocus();
    }
    // Taken again after the work instead of reusing now; otherwise a refresh lasting longer than
    // 1500 ms would use up its own debounce time.
    m_lastRefresh = GetTickCountMs();
    m_refreshed = true;
    EnableRefresh(*this, true);
}

// Keeps the order and any repeats of the choices: {1, 0, 7} gives "28V, 5V, ?". An empty list
// gives an empty string.
std::string CKEMSystemSetDlg_Usb30_16Bit::PowerChoiceNames(const std::vector<int>& choices)
{
    static const char* const kNames[] = {"5V", "28V", "0V"};
    std::string joined;
    for (const int choice : choices) {
        if (!joined.empty())
            joined += ", ";
        // The range test guards the array index; a value outside 0 to 2 still shows up in the
        // question as "?".
        joined += choice >= 0 && choice < 3 ? kNames[choice] : "?";
    }
    return joined;
}

// Language index 0 selects the Chinese text, any other index the English one. Both formats need
// their %1, where the voltage names go.
QString CKEMSystemSetDlg_Usb30_16Bit::SupplyQuestion(const std::vector<int>& choices)
{
    const QString names = QString::fromStdString(PowerChoiceNames(choices));
    const QString format = g_LanguageIndex.load() == 0
                               ? QStringLiteral("目前设置的前置放大器供电电压是 %1，请确定是否开始为前置放大器供电？\r\n"
                                                "注意：如果供电电压大于前置放大器的电压上限，会烧坏前置放大器。请查看前置放大器电压范围再确认。")
                               : QStringLiteral("The current supply voltage of the preamplifier is set to %1. Are you sure to start "
                                                "powering the preamplifier? \r\nNote: If the supply voltage is greater than the upper "
                                                "limit of the preamplifier, the preamplifier will burn out. Please check the voltage "
                                                "range of the preamplifier to confirm again.");
    return format.arg(names);
}

void CKEMSystemSetDlg_Usb30_16Bit::OnOK()
{
    // The page being edited checks its fields before anything is asked or written.
    if (IsBusy() || !CheckActivePage())
        return;
    // Without a channel (no card found yet) there is no preamplifier to power and nothing to
    // ask: OK stores the other pages as it does for any sheet.
    const std::vector<int> choices = m_hardware.GetPowerChoices();
    // Any answer but Yes, including closing the box, leaves before WriteCreatedPagesAndClose, so
    // nothing is written and the sheet stays open.
    if (!choices.empty() &&
        ui::messageBox(SupplyQuestion(choices), ui::Buttons::YesNo, ui::Icon::Warning, 1) != ui::IdYes) {
        ActivateAfterCheck(0);
        return;
    }
    WriteCreatedPagesAndClose();
}

// Wired LAN

CKEMSystemSetDlg_Lan::CKEMSystemSetDlg_Lan(CKEMDrive* drive, QWidget* parent)
    : CKEMPropertySheet(kCaptionId, true, parent), m_drive(CurrentDriver(drive, &m_keep))
{
    AddPage(m_hit);
    AddPage(m_wave);
    AddPage(m_save);
    AddPage(m_fft);
    AddPage(m_exParameter);
    AddPage(m_lanFft);
    AddPage(m_lanOther);
    // The driver is opened before the grid pages receive it below. OnInitDialog opens it once
    // more, with argument 1 instead of 0.
    WithProgressWindow([this] {
        if (m_drive != nullptr)
            m_drive->Open(0);
    });
    m_wave.SetTargetDriver(m_drive);
    m_hit.SetTargetDriver(m_drive);
}

CKEMSystemSetDlg_Lan::~CKEMSystemSetDlg_Lan() = default;

bool CKEMSystemSetDlg_Lan::OnInitDialog()
{
    if (!CKEMPropertySheet::OnInitDialog())
        return false;
    RelabelHelp(*this);
    if (m_drive != nullptr)
        m_drive->Open(1);
    ActivateOnOpening(&m_wave);
    ActivateOnOpening(&m_hit);
    FocusOk(*this);
    return true;
}

// Unlike the USB sheets, this one calls Activate on the driver instead of Open, and it has no
// debounce.
void CKEMSystemSetDlg_Lan::OnRefresh()
{
    EnableRefresh(*this, false);
    if (m_drive != nullptr)
        m_drive->Activate(nullptr, 0, 0);
    m_hit.RefreshAndShowCount();
    ReloadIfShown(m_wave);
    EnableRefresh(*this, true);
}

// 16-bit USB 2.0 and USB 3.0

CKEMSystemSetDlg_UsbBase::CKEMSystemSetDlg_UsbBase(CKEMDrive* drive, QWidget* parent)
    : CKEMPropertySheet(101, true, parent), m_drive(CurrentDriver(drive, &m_keep))
{
}

// The pages are members of the derived sheet and do not exist yet while the base constructor runs,
// so the derived constructor passes them in from its body. The base only borrows the pointers.
// OnInitDialog and OnRefresh dereference them without a test, so this call must come before
// either.
void CKEMSystemSetDlg_UsbBase::SetGridPages(CKEMGridPage* hit, CKEMGridPage* wave)
{
    m_hitPage = hit;
    m_wavePage = wave;
    m_wavePage->SetTargetDriver(m_drive);
    m_hitPage->SetTargetDriver(m_drive);
}

bool CKEMSystemSetDlg_UsbBase::OnInitDialog()
{
    if (!CKEMPropertySheet::OnInitDialog())
        return false;
    RelabelHelp(*this);
    ActivateOnOpening(m_wavePage);
    ActivateOnOpening(m_hitPage);
    FocusOk(*this);
    return true;
}

void CKEMSystemSetDlg_UsbBase::OnRefresh()
{
    EnableRefresh(*this, false);
    if (m_drive != nullptr)
        m_drive->Open(1);
    ReloadIfShown(*m_hitPage);
    ReloadIfShown(*m_wavePage);
    EnableRefresh(*this, true);
}

CKEMSystemSetDlg_Usb16Bit::CKEMSystemSetDlg_Usb16Bit(CKEMDrive* drive, QWidget* parent) : CKEMSystemSetDlg_UsbBase(drive, parent)
{
    AddPage(m_hit);
    AddPage(m_wave);
    AddPage(m_save);
    AddPage(m_fft);
    AddPage(m_outParameter);
    AddPage(m_other);
    // The open runs ahead of SetGridPages, so the grid pages get a driver that has already been
    // through Open.
    WithProgressWindow([this] {
        if (Drive() != nullptr)
            Drive()->Open(0);
    });
    SetGridPages(&m_hit, &m_wave);
}

CKEMSystemSetDlg_Usb16Bit::~CKEMSystemSetDlg_Usb16Bit() = default;

// Differs from the 16-bit sheet in its shorter page set and in opening the driver with 1 instead
// of 0.
CKEMSystemSetDlg_USB30::CKEMSystemSetDlg_USB30(CKEMDrive* drive, QWidget* parent) : CKEMSystemSetDlg_UsbBase(drive, parent)
{
    AddPage(m_hit);
    AddPage(m_wave);
    AddPage(m_save);
    WithProgressWindow([this] {
        if (Drive() != nullptr)
            Drive()->Open(1);
    });
    SetGridPages(&m_hit, &m_wave);
}

CKEMSystemSetDlg_USB30::~CKEMSystemSetDlg_USB30() = default;

// Wireless LAN

CKEMSystemSetDlg_WLan::CKEMSystemSetDlg_WLan(CKEMDrive* drive, QWidget* parent)
    : CKEMPropertySheet(kCaptionId, true, parent), m_drive(CurrentDriver(drive, &m_keep))
{
    // The driver is neither opened nor given to the pages here; OnInitDialog does both.
    AddPage(m_hit);
    AddPage(m_wave);
    AddPage(m_save);
    HookBusEvents();
}

// g_ErrorEvent is global and can outlive the sheet. Without the unhook a later event would call
// into a destroyed object; doing it in the destructor body means the pages still exist at that
// moment.
CKEMSystemSetDlg_WLan::~CKEMSystemSetDlg_WLan()
{
    g_ErrorEvent.Unhook(this);
}

void CKEMSystemSetDlg_WLan::HookBusEvents()
{
    g_ErrorEvent.Hook<CKEMSystemSetDlg_WLan>(this, &CKEMSystemSetDlg_WLan::OnBusEvent);
}

bool CKEMSystemSetDlg_WLan::OnInitDialog()
{
    if (!CKEMPropertySheet::OnInitDialog())
        return false;
    RelabelHelp(*this);
    // Open comes first, then the pages get the driver, and only then are they activated, so a page
    // has its driver by the time it is shown.
    if (m_drive != nullptr)
        m_drive->Open(1);
    m_wave.SetTargetDriver(m_drive);
    m_hit.SetTargetDriver(m_drive);
    ActivateOnOpening(&m_save);
    ActivateOnOpening(&m_wave);
    ActivateOnOpening(&m_hit);
    FocusOk(*this);
    return true;
}

// Shared by Refresh and the bus events, so both update the same two grids.
void CKEMSystemSetDlg_WLan::ReloadGrids()
{
    ReloadIfShown(m_hit);
    ReloadIfShown(m_wave);
}

void CKEMSystemSetDlg_WLan::OnRefresh()
{
    EnableRefresh(*this, false);
    if (m_drive != nullptr)
        m_drive->Activate(nullptr, 0, 1);
    ReloadGrids();
    EnableRefresh(*this, true);
}

// Only the code decides; the text, value, file and line of the event are ignored.
void CKEMSystemSetDlg_WLan::OnBusEvent(int code, const char*, intptr_t, const char*, int)
{
    if (IsDeviceConfigCode(code))
        ReloadGrids();
}

// Networked devices

CKEMSystemSetDlg_TOLM::CKEMSystemSetDlg_TOLM(QWidget* parent) : CKEMPropertySheet(kCaptionId, false, parent)
{
    AddPage(m_device);
    AddPage(m_save);
    WithProgressWindow([] {});
}

CKEMSystemSetDlg_TOLM::~CKEMSystemSetDlg_TOLM() = default;

bool CKEMSystemSetDlg_TOLM::OnInitDialog()
{
    if (!CKEMPropertySheet::OnInitDialog())
        return false;
    ActivateOnOpening(&m_device);
    FocusOk(*this);
    return true;
}

// ValidateInput returns 0 when the input is acceptable. IsBusy is tested first, so the fields are
// not checked while the device page is still refreshing.
void CKEMSystemSetDlg_TOLM::OnOK()
{
    if (IsBusy() || m_device.ValidateInput() != 0)
        return;
    StandardOK();
}
