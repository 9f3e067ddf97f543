#pragma once
#include <QString>

#include "Bresko.h"
#include "CalibrationData.h"
#include "UiKit/Dialog.h"

class CHyperbolaStatic;
class CLocationStatic;
class CColorListCtrl;
class QCheckBox;
class QLineEdit;
class QPushButton;

// Velocity calibration by the time-difference location method: the pairs in a coloured
// list, the hyperbola graph with the draggable target and the location graph.
class CBreskoDlg : public ui::Dialog {
public:
    enum {
        IdLocationX = 27000, IdLocationY = 27001, IdTargetX = 27003, IdTargetY = 27004,
        IdSpinTargetX = 27006, IdSpinTargetY = 27007, IdSpinVelocity = 27008, IdPairList = 27009,
        IdVelocity = 27010, IdApplyVelocity = 27011, IdHyperbola = 27014, IdLocation = 27015,
        IdApplyTarget = 27016, IdShowIds = 27020, IdShowLocation = 27021, IdSave = 27022,
    };

    // The template (and language) chosen by the last handle built.
    CBreskoDlg();

    QWidget* InitData(QWidget* owner, BreskoOwnerCallback onSave);
    void SetVel(double velocity);
    int SetSensorCoordinate(const COORDINATE* sensors, int n) { return m_data.SetSensorCoordinate(sensors, n); }
    int SetHyperbola(const HYPERBOLA* records, int n) { return m_data.SetHyperbola(records, n); }
    int SetLocationOriCoordinate(int x, int y, int z) { return m_data.SetLocationOriCoordinate(x, y, z); }
    int SetLocationCoordinate(const COORDINATE* candidates, int n) { return m_data.SetLocationCoordinate(candidates, n); }
    int SetLocationCoordinate(int x, int y, int z) { return m_data.SetLocationCoordinate(x, y, z); }

    // The modal run; 1 after Save, 2 when the window was closed.
    int Run();
    // Modeless: shows the window and fills its controls from the data given.
    QWidget* Show(int nCmdShow);
    // The velocity of the last Save, m/s.
    double savedVelocity() const { return m_savedVelocity; }

    // Called by the graphs.
    void SetTargetPoint(int x, int y);
    void DeleteSensor(int index);
    void AddSensor(int index);
    void AddAllSensors();
    void SelectLocationPoint(int index);
    // A new location point from outside the dialog: x and y in mm.
    void OnSetLocationPoint(unsigned long wParam, long lParam);
    // The messages the window takes from outside; -1 without a window or for another message.
    long SendMessage(unsigned int message, unsigned long wParam, long lParam);

    void ApplyTargetPoint();
    void ApplyVelocity();
    void OnSaveVelocity();
    void FillPairList();

    const bresko::CalibrationData& data() const { return m_data; }
    CHyperbolaStatic* hyperbola() const { return m_hyperbola; }
    CLocationStatic* location() const { return m_location; }
    CColorListCtrl* pairList() const { return m_list; }

    void done(int result) override;
    // Closing the window ends the run with IDCANCEL.
    void reject() override;

protected:
    // The library's own language, that of the handle's template.
    QString pairText(const char* zh, const char* en) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void InitControls();
    // Takes the edits; false when one was refused.
    bool readControls();
    void updateControls();
    void stepTarget(int id, int delta);
    void stepVelocity(int delta);
    void refreshHyperbola(bool records);
    void rowTexts(bool magnitude, bool velocityColumn);

    bresko::CalibrationData m_data;
    BreskoOwnerCallback m_onSave;
    double m_velocity = 0;   // the velocity edit's value
    int m_targetX = 0;
    int m_targetY = 0;
    double m_savedVelocity = 0;
    bool m_english = false;
    bool m_windowUp = false; // from the start of a run or ShowWindow until the window closes
    CHyperbolaStatic* m_hyperbola = nullptr;
    CLocationStatic* m_location = nullptr;
    CColorListCtrl* m_list = nullptr;
    QCheckBox* m_showIds = nullptr;
    QCheckBox* m_showLocation = nullptr;
};
