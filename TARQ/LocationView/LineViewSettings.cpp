// The linear view's element of the saved view layout: "Location" with the line, the range
// selection, one "Sensor" per used placement, the view's filter as "ParamFilter", the rows
// and the colour.
#include <tinyxml.h>

#include <algorithm>
#include <mutex>

#include "LocationView/LineViews.h"

namespace {

void QueryInt(const TiXmlElement* element, const char* name, int32_t& value)
{
    int v = 0;
    if (element->QueryIntAttribute(name, &v) == TIXML_SUCCESS)
        value = v;
}

} // namespace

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
    parent->LinkEndChild(location);
    for (const SensorPlacement& p : m_geometry->Placements) {
        if (p.id < 1)
            break;
        auto* sensor = new TiXmlElement("Sensor");
        sensor->SetAttribute("SensorId", p.id);
        sensor->SetAttribute("SensorX", static_cast<int>(p.x));
        sensor->SetAttribute("SensorY", static_cast<int>(p.y));
        sensor->SetAttribute("SensorZ", static_cast<int>(p.z));
        location->LinkEndChild(sensor);
    }
    m_paramFilter.WriteXml(location, "ParamFilter");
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
    EnsureGeometryLocked();
    const TiXmlElement* location = element != nullptr ? element->FirstChildElement("Location") : nullptr;
    if (location == nullptr)
        return 0;
    int32_t count = m_sensorCount;
    QueryInt(location, "SensorCount", count);
    // More sensors than placements cannot be laid out: such a count is refused.
    if (count > kMaxSensorPlacements)
        return 0;
    QueryInt(location, "XLen", m_geometry->XLen);
    m_sensorCount = count;
    int32_t range = 0;
    QueryInt(location, "SpecifiedRang", range);
    if (range >= 1 && range <= 99999)
        m_rangeWidth = range;
    int32_t rangeColor = 0;
    if (location->QueryIntAttribute("RangeSelectionColor", &rangeColor) == TIXML_SUCCESS)
        m_rangeColor = static_cast<uint32_t>(rangeColor);
    if (m_geometry->XLen < 10 || m_sensorCount < 2)
        return 0;

    std::fill(std::begin(m_geometry->Placements), std::end(m_geometry->Placements), SensorPlacement{});
    // A missing attribute keeps the value of the sensor before.
    int32_t id = 0, x = 0, y = 0, z = 0;
    int placed = 0;
    for (const TiXmlElement* s = location->FirstChildElement("Sensor"); s != nullptr && placed < kMaxSensorPlacements;
         s = s->NextSiblingElement("Sensor")) {
        QueryInt(s, "SensorId", id);
        QueryInt(s, "SensorX", x);
        QueryInt(s, "SensorY", y);
        QueryInt(s, "SensorZ", z);
        SensorPlacement& p = m_geometry->Placements[placed++];
        p.id = id;
        p.x = x;
        p.y = y;
        p.z = z;
    }
    m_paramFilter.ReadXml(location, "ParamFilter");
    EnsurePackageLocked();
    RegisterSensorsLocked();
    ApplyLocationParametersLocked();

    int32_t rows = 0, continuous = 0;
    QueryInt(location, "RowCount", rows);
    QueryInt(location, "Continuous", continuous);
    m_rowsMinus1 = rows >= 0 && rows < kLineRows ? rows : 0;
    m_continuous = continuous != 0;
    if (static_cast<double>(m_sensorCount) / (m_rowsMinus1 + 1) < 2.0)
        m_rowsMinus1 = 0;
    ComputeRowsLocked();
    QueryInt(location, "ColorR", m_red);
    QueryInt(location, "ColorG", m_green);
    QueryInt(location, "ColorB", m_blue);
    update();
    return 1;
}
