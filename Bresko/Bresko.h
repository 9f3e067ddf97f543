#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

// libBresko.so: velocity calibration from the sensor pairs of one located event.
// Units: millimetres, microseconds, metres per second.

#if defined(BRESKO_BUILDING)
#define BRESKO_API __attribute__((visibility("default")))
#else
#define BRESKO_API
#endif

class QWidget;
class CBreskoDlg;

// A sensor, a candidate point or a target point.
struct COORDINATE {
    int32_t id;
    double x;
    double y;
    double z;
    int32_t hitSequence[10];
};
static_assert(sizeof(COORDINATE) == 72);
static_assert(offsetof(COORDINATE, x) == 8);
static_assert(offsetof(COORDINATE, z) == 24);
static_assert(offsetof(COORDINATE, hitSequence) == 32);

// One sensor pair: the measured time difference tA - tB and what the library derives from it.
struct HYPERBOLA {
    int32_t channelA;
    int32_t channelB;
    int32_t deltaT;
    int32_t calibratedDeltaT;
    int32_t calibratedVelocity;
    uint32_t color; // COLORREF 0x00BBGGRR
};
static_assert(sizeof(HYPERBOLA) == 24);
static_assert(offsetof(HYPERBOLA, deltaT) == 8);
static_assert(offsetof(HYPERBOLA, color) == 20);

// What the owner learns when the user presses Save: the velocity in m/s truncated to an
// integer (the first argument), and 0. Called before the dialog closes.
using BreskoOwnerCallback = std::function<void(int wParam, long lParam)>;

// WM_USER+171: a new location point for the dialog window, x = wParam, y = lParam, in mm.
constexpr unsigned int kBreskoMsgSetLocationPoint = 0x400 + 171;

// Calling order: construct, InitData, SetVel, SetSensorCoordinate, SetHyperbola,
// SetLocationOriCoordinate, SetLocationCoordinate (candidates), SetLocationCoordinate
// (target), DoModal, ReturnVel. All data is read when the dialog starts.
class BRESKO_API CBreskoDlgUI {
public:
    // language: 4 Chinese, anything else English.
    explicit CBreskoDlgUI(int language);
    virtual ~CBreskoDlgUI();
    // The handle owns its dialog; it is neither shared nor duplicated.
    CBreskoDlgUI(const CBreskoDlgUI&) = delete;
    CBreskoDlgUI& operator=(const CBreskoDlgUI&) = delete;

    // Forgets every array given before. Returns the dialog window, null while it does not run.
    QWidget* InitData(QWidget* owner, BreskoOwnerCallback onSave);
    void SetVel(double velocity);
    int SetSensorCoordinate(const COORDINATE* sensors, int n);
    int SetHyperbola(const HYPERBOLA* records, int n);
    int SetLocationOriCoordinate(int x, int y, int z);
    int SetLocationCoordinate(const COORDINATE* candidates, int n);
    int SetLocationCoordinate(int x, int y, int z);
    // 1 when the user pressed Save, 2 when the window was closed.
    int DoModal();
    double ReturnVel();
    // Modeless use; nCmdShow 0 hides the window.
    QWidget* ShowWindow(int nCmdShow);
    // A message sent to the dialog window from outside, while the window exists (from
    // DoModal or ShowWindow until it is closed): kBreskoMsgSetLocationPoint. 0 when the
    // dialog took it, -1 when there is no window or the dialog does not take the message.
    long SendMessage(unsigned int message, unsigned long wParam, long lParam);

private:
    double m_velocity;
    CBreskoDlg* m_dlg;
};
