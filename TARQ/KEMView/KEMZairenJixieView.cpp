/*
 * Keeps a view type that is read from and written to the "ZairenJixie" layout element, paints a
 * plain background, and registers this view class together with the strength-activity one.
 */
#include "KEMView/KEMZairenJixieView.h"

#include <QPainter>

#include <tinyxml.h>

#include "KEMCommon/SettingsXml.h"
#include "KEMView/KEMStrengthActivityAnalyzeView.h"
#include "KEMView/ViewClasses.h"

CKEMZairenJixieView::CKEMZairenJixieView(IAcquisitionSession& session, QWidget* parent) : CKEMView(session, parent)
{
    SetPollInterval(1000);
}

CKEMZairenJixieView::~CKEMZairenJixieView()
{
    // Polling started by OnInitialUpdate ends while this object is still whole, before the base
    // part is destroyed.
    StopPolling();
}

int CKEMZairenJixieView::LoadSettings(TiXmlElement* element)
{
    if (element == nullptr)
        return 0;
    TiXmlElement* child = element->FirstChildElement("ZairenJixie");
    if (child == nullptr)
        return 0;
    int64_t type = 0;
    // A type of 8, for example, becomes 0, while the returns above leave the current type alone.
    if (!settings_xml::ParseInt(child->Attribute("ViewType"), type) || type < 0 || type > 7)
        type = 0;
    m_viewType = static_cast<int>(type);
    return 0;
}

int CKEMZairenJixieView::SaveSettings(TiXmlElement* element)
{
    // A view no layout gave a type is saved without one, so it comes back untyped.
    if (element == nullptr || m_viewType < 0)
        return 0;
    TiXmlElement child("ZairenJixie");
    child.SetAttribute("ViewType", m_viewType);
    // InsertEndChild stores a copy, so the local element may go out of scope.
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
    // Using &= rather than && registers the second class even when the first registration fails.
    ok &= RegisterViewClass<CKEMZairenJixieView>(CKEMZairenJixieView::kClassName, CKEMView::kClassName);
    return ok;
}
