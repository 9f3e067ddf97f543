#include "KEMView/KEMZairenJixieView.h"

#include <QPainter>

#include <tinyxml.h>

#include "KEMView/KEMStrengthActivityAnalyzeView.h"
#include "KEMView/ViewClasses.h"

CKEMZairenJixieView::CKEMZairenJixieView(IAcquisitionSession& session, QWidget* parent) : CKEMView(session, parent)
{
    SetPollInterval(1000);
}

CKEMZairenJixieView::~CKEMZairenJixieView()
{
    StopPolling();
}

int CKEMZairenJixieView::LoadSettings(TiXmlElement* element)
{
    if (element == nullptr)
        return 0;
    TiXmlElement* child = element->FirstChildElement("ZairenJixie");
    if (child == nullptr)
        return 0;
    int type = 0;
    const char* text = child->Attribute("ViewType");
    if (text == nullptr || std::sscanf(text, "%d", &type) != 1 || type < 0 || type > 7)
        type = 0;
    m_viewType = type;
    return 0;
}

int CKEMZairenJixieView::SaveSettings(TiXmlElement* element)
{
    if (element == nullptr)
        return 0;
    TiXmlElement child("ZairenJixie");
    child.SetAttribute("ViewType", m_viewType);
    element->InsertEndChild(child);
    return 0;
}

void CKEMZairenJixieView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
}

int RegisterRatingViewClasses()
{
    int ok = RegisterViewClass<CKEMStrengthActivityAnalyzeView>(CKEMStrengthActivityAnalyzeView::kClassName,
                                                               CKEMView::kClassName);
    ok &= RegisterViewClass<CKEMZairenJixieView>(CKEMZairenJixieView::kClassName, CKEMView::kClassName);
    return ok;
}
