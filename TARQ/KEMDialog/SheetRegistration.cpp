/*
 * Connects each driver class's static dialog hook to the sheet that edits its settings.
 * RegisterSettingsSheets stores one lambda per hook, and UnregisterSettingsSheets stores null in
 * the same ten hooks. Most lambdas go through RunSheet, which builds the sheet on the driver
 * passed in and blocks until the user closes it.
 */
#include "KEMDialog/SheetRegistration.h"

#include "HardDrive/KEMDrive_File.h"
#include "HardDrive/LAN/KEMDrive_Lan.h"
#include "HardDrive/TOLM/KEMDrive_DRAL1.h"
#include "HardDrive/TOLM/KEMDrive_TOLM.h"
#include "HardDrive/ReplayUSB30_16Bit/KEMDrive_File_USB30_16Bit.h"
#include "HardDrive/USB20_16Bit/KEMDrive_USB16Bit.h"
#include "HardDrive/USB30Unit/KEMDrive_USB30.h"
#include "HardDrive/USB30_16Bit/KEMDrive_USB30_16Bit.h"
#include "HardDrive/WLAN/KEMDrive_File_WLan.h"
#include "HardDrive/WLAN/KEMDrive_WLan.h"
#include "KEMDialog/ReplaySetDlgs.h"
#include "KEMDialog/SystemSetDlgs.h"
#include "UiKit/Host.h"

namespace {

// Builds the sheet on the driver that opens it, runs it modally and says whether it ended
// with OK; the sheet is gone when this returns.
template <class Sheet>
bool RunSheet(CKEMDrive& drive)
{
    Sheet sheet(&drive);
    return sheet.DoModal() == ui::IdOk;
}

} // namespace

void RegisterSettingsSheets()
{
    // The lambda drops RunSheet's result, so the caller of this hook cannot tell OK from Cancel.
    CKEMDrive_USB30_16Bit::SetSetupDialog([](CKEMDrive_USB30_16Bit& d) { RunSheet<CKEMSystemSetDlg_Usb30_16Bit>(d); });
    CKEMDrive_USB16Bit::SetSetupDialog([](CKEMDrive_USB16Bit& d) { RunSheet<CKEMSystemSetDlg_Usb16Bit>(d); });
    CKEMDrive_USB30::SetSetupDialog([](CKEMDrive_USB30& d) { RunSheet<CKEMSystemSetDlg_USB30>(d); });
    // Here the result goes back to the caller: true only when the sheet ended with OK.
    CKEMDrive_Lan::SetSetupDialog([](CKEMDrive_Lan& d) { return RunSheet<CKEMSystemSetDlg_Lan>(d); });
    CKEMDrive_WLan::SetSetupDialog([](CKEMDrive_WLan& d) { return RunSheet<CKEMSystemSetDlg_WLan>(d); });
    // This sheet is built without a driver, so RunSheet, which passes a driver pointer, does not
    // fit.
    CKEMDrive_TOLM::SetSetupDialog([](CKEMDrive_TOLM&) {
        CKEMSystemSetDlg_TOLM sheet;
        sheet.DoModal();
    });
    CKEMDrive_DRAL1::SetSetupDialog([](CKEMDrive_DRAL1&) {
        CKEMSystemSetDlg_TOLM sheet;
        sheet.DoModal();
    });
    CKEMDrive_File_USB30_16Bit::SetSetupDialog(
        [](CKEMDrive_File_USB30_16Bit& d) { return RunSheet<CKEMSystemReplaySetDlg_USBT5120>(d); });
    CKEMDrive_File_WLan::SetSetupDialog([](CKEMDrive_File_WLan& d) { return RunSheet<CKEMSystemReplaySetDlg_WLan>(d); });
    // Installed through a setter of its own, so the removal must use that same setter.
    CKEMDrive_File::SetRawReplaySetupDialog([](CKEMDrive_File& d) { RunSheet<CKEMSystemReplaySetDlg_USB20>(d); });
}

void UnregisterSettingsSheets()
{
    // A hook added above needs its null here too, or its lambda stays installed after this call.
    CKEMDrive_USB30_16Bit::SetSetupDialog(nullptr);
    CKEMDrive_USB16Bit::SetSetupDialog(nullptr);
    CKEMDrive_USB30::SetSetupDialog(nullptr);
    CKEMDrive_Lan::SetSetupDialog(nullptr);
    CKEMDrive_WLan::SetSetupDialog(nullptr);
    CKEMDrive_TOLM::SetSetupDialog(nullptr);
    CKEMDrive_DRAL1::SetSetupDialog(nullptr);
    CKEMDrive_File_USB30_16Bit::SetSetupDialog(nullptr);
    CKEMDrive_File_WLan::SetSetupDialog(nullptr);
    CKEMDrive_File::SetRawReplaySetupDialog(nullptr);
}
