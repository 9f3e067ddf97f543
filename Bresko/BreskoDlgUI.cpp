/*
 * Forwards the exported handle's calls to the one dialog that its constructor builds and its
 * destructor deletes. The handle itself keeps just the velocity of the last modal run that ended
 * with Save.
 */
#include "Bresko.h"
#include "BreskoDlg.h"
#include "BreskoStrings.h"
#include "UiKit/QtTranslations.h"

CBreskoDlgUI::CBreskoDlgUI(int language) : m_velocity(0), m_dlg(nullptr)
{
    // The template must be chosen before the dialog is built, because the CBreskoDlg constructor
    // reads it for its texts and layout.
    bresko::ChooseTemplate(language);
    // The edits' menus and any box of Qt's own speak the dialog's language.
    ui::installQtTranslations(language == 4);
    m_dlg = new CBreskoDlg();
}

CBreskoDlgUI::~CBreskoDlgUI()
{
    delete m_dlg;
}

QWidget* CBreskoDlgUI::InitData(QWidget* owner, BreskoOwnerCallback onSave)
{
    return m_dlg->InitData(owner, std::move(onSave));
}

void CBreskoDlgUI::SetVel(double velocity)
{
    m_dlg->SetVel(velocity);
}

int CBreskoDlgUI::SetSensorCoordinate(const COORDINATE* sensors, int n)
{
    return m_dlg->SetSensorCoordinate(sensors, n);
}

int CBreskoDlgUI::SetHyperbola(const HYPERBOLA* records, int n)
{
    return m_dlg->SetHyperbola(records, n);
}

int CBreskoDlgUI::SetLocationOriCoordinate(int x, int y, int z)
{
    return m_dlg->SetLocationOriCoordinate(x, y, z);
}

int CBreskoDlgUI::SetLocationCoordinate(const COORDINATE* candidates, int n)
{
    return m_dlg->SetLocationCoordinate(candidates, n);
}

int CBreskoDlgUI::SetLocationCoordinate(int x, int y, int z)
{
    return m_dlg->SetLocationCoordinate(x, y, z);
}

int CBreskoDlgUI::DoModal()
{
    const int result = m_dlg->Run();
    // The velocity is taken over after Save only. When the window was closed, ReturnVel still
    // gives the value of an earlier Save, or 0 if there was none; SetVel does not change it.
    if (result == 1)
        m_velocity = m_dlg->savedVelocity();
    return result;
}

double CBreskoDlgUI::ReturnVel()
{
    return m_velocity;
}

QWidget* CBreskoDlgUI::ShowWindow(int nCmdShow)
{
    return m_dlg->Show(nCmdShow);
}

long CBreskoDlgUI::SendMessage(unsigned int message, unsigned long wParam, long lParam)
{
    return m_dlg->SendMessage(message, wParam, lParam);
}
