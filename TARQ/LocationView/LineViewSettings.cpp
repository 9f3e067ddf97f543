// The linear view's element of the saved view layout: "Location" with the line, the range
// selection, one "Sensor" per used placement, the view's filter as "ParamFilter", the rows
// and the colour.
#include <tinyxml.h>

#include <mutex>

#include "LocationView/LineViews.h"

// Returns 0 with nothing written when there is no parent or no geometry yet, else 1. LoadSettings
// reads the same attribute names back, so a name changed here must change there too.
int CKEMLocationView_LineEx::SaveSettings(TiXmlElement* parent)
{
    std::lock_guard lock(m_packageLock);
    if (parent == nullptr || m_geometry == nullptr)
        return 0;
    auto* location = new TiXmlElement("Location");
    location->SetAttribute("XLen", m_geometry->XLen);
    location->SetAttribute("SensorCount", m_sensorCount);
    location->SetAttribute("SpecifiedRang", m_rangeWidth);
    location->SetAttribute("RangeSelectionColor", static_cast<int>(m_rangeColor));
    // The parent owns the element from here on, so it is not deleted here; the calls below go on
    // filling it through the pointer.
    parent->LinkEndChild(location);
    WriteSensorElements(location, *m_geometry);
    m_paramFilter.WriteXml(location, "ParamFilter");
    // Holds the rows less one: 0 stands for one row, 3 for four.
    location->SetAttribute("RowCount", m_rowsMinus1);
    location->SetAttribute("Continuous", m_continuous ? 1 : 0);
    location->SetAttribute("ColorR", m_red);
    location->SetAttribute("ColorG", m_green);
    location->SetAttribute("ColorB", m_blue);
    return 1;
}

int CKEMLocationView_LineEx::LoadSettings(TiXmlElement* element)
{
    std::lock_guard lock(m_packageLock);
    // XLen is read straight into m_geometry below, so the geometry has to exist first.
    EnsureGeometryLocked();
    const TiXmlElement* location = element != nullptr ? element->FirstChildElement("Location") : nullptr;
    if (location == nullptr)
        return 0;
    // Read into a local, so that a refused count leaves m_sensorCount and XLen as they were.
    int32_t count = m_sensorCount;
    ReadIntAttribute(location, "SensorCount", count);
    // More sensors than placements cannot be laid out: such a count is refused.
    if (count > kMaxSensorPlacements)
        return 0;
    ReadIntAttribute(location, "XLen", m_geometry->XLen);
    m_sensorCount = count;
    int32_t range = 0;
    ReadIntAttribute(location, "SpecifiedRang", range);
    // A width outside these limits is passed over and the view keeps the one it has.
    if (range >= 1 && range <= 99999)
        m_rangeWidth = range;
    int32_t rangeColor = 0;
    // 0 is a colour too (black), so only the query's result can tell a missing attribute, which
    // keeps the present colour.
    if (location->QueryIntAttribute("RangeSelectionColor", &rangeColor) == TIXML_SUCCESS)
        m_rangeColor = static_cast<uint32_t>(rangeColor);
    if (m_geometry->XLen < 10 || m_sensorCount < 2)
        return 0;

    ReadSensorElements(location, *m_geometry);
    m_paramFilter.ReadXml(location, "ParamFilter");
    EnsurePackageLocked();
    RegisterSensorsLocked();
    ApplyLocationParametersLocked();

    int32_t rows = 0, continuous = 0;
    ReadIntAttribute(location, "RowCount", rows);
    ReadIntAttribute(location, "Continuous", continuous);
    m_rowsMinus1 = rows >= 0 && rows < kLineRows ? rows : 0;
    m_continuous = continuous != 0;
    // Each row needs two sensors to span a length: 5 sensors in 3 rows give 1.67, so a single row
    // is used.
    if (static_cast<double>(m_sensorCount) / (m_rowsMinus1 + 1) < 2.0)
        m_rowsMinus1 = 0;
    ComputeRowsLocked();
    ReadIntAttribute(location, "ColorR", m_red);
    ReadIntAttribute(location, "ColorG", m_green);
    ReadIntAttribute(location, "ColorB", m_blue);
    update();
    return 1;
}
