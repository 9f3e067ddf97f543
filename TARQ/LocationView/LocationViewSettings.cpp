// The box views' element of the saved view layout: "Location" with the object, the colour,
// one "Sensor" per used placement and the view's filter as "ParamFilter".
#include <tinyxml.h>

#include <algorithm>
#include <mutex>

#include "KEMCommon/SettingsXml.h"
#include "LocationView/LocationView.h"

// Writes value only when the attribute exists and reads as a number, so what the caller passes in
// is the default: a member keeps its present value when the layout lacks the attribute.
void ReadIntAttribute(const TiXmlElement* element, const char* name, int32_t& value)
{
    int v = 0;
    if (element->QueryIntAttribute(name, &v) == TIXML_SUCCESS)
        value = v;
}

// Clears the whole placement table first, then fills it from the front, so no sensor of the
// previous layout survives behind a shorter list. With an angle array, SensorAngle is read in
// place of SensorZ and z stays 0; the array needs room for kMaxSensorPlacements values.
void ReadSensorElements(const TiXmlElement* location, LocationGeometry& geometry, double* angles)
{
    std::fill(std::begin(geometry.Placements), std::end(geometry.Placements), SensorPlacement{});
    // A missing attribute keeps the value of the sensor before.
    int32_t id = 0, x = 0, y = 0, z = 0;
    double angle = 0.0;
    int placed = 0;
    // Elements beyond the table's capacity are ignored.
    for (const TiXmlElement* s = location->FirstChildElement("Sensor"); s != nullptr && placed < kMaxSensorPlacements;
         s = s->NextSiblingElement("Sensor")) {
        ReadIntAttribute(s, "SensorId", id);
        ReadIntAttribute(s, "SensorX", x);
        ReadIntAttribute(s, "SensorY", y);
        if (angles != nullptr) {
            settings_xml::GetDouble(s, "SensorAngle", angle);
            angles[placed] = angle;
        } else {
            ReadIntAttribute(s, "SensorZ", z);
        }
        // The index moves on only here, after the angle was stored, so an angle and its placement
        // share the same index.
        SensorPlacement& p = geometry.Placements[placed++];
        p.id = id;
        p.x = x;
        p.y = y;
        p.z = z;
    }
}

void WriteSensorElements(TiXmlElement* location, const LocationGeometry& geometry, const double* angles)
{
    for (int i = 0; i < kMaxSensorPlacements; ++i) {
        const SensorPlacement& p = geometry.Placements[i];
        // The first id below 1 ends the list, so used placements must lie together at the front:
        // ids 3, 0, 5 would save sensor 3 alone.
        if (p.id < 1)
            break;
        auto* sensor = new TiXmlElement("Sensor");
        sensor->SetAttribute("SensorId", p.id);
        // Whole millimetres, cut towards zero.
        sensor->SetAttribute("SensorX", static_cast<int>(p.x));
        sensor->SetAttribute("SensorY", static_cast<int>(p.y));
        if (angles != nullptr)
            settings_xml::SetDouble(sensor, "SensorAngle", angles[i]);
        else
            sensor->SetAttribute("SensorZ", static_cast<int>(p.z));
        // The parent element owns the sensor from here on and frees it.
        location->LinkEndChild(sensor);
    }
}

void CKEMLocationView_Cube::WriteColourAttributes(TiXmlElement* location) const
{
    location->SetAttribute("ColorR", m_red);
    location->SetAttribute("ColorG", m_green);
    location->SetAttribute("ColorB", m_blue);
}

void CKEMLocationView_Cube::ReadColourAttributes(const TiXmlElement* location)
{
    ReadIntAttribute(location, "ColorR", m_red);
    ReadIntAttribute(location, "ColorG", m_green);
    ReadIntAttribute(location, "ColorB", m_blue);
    // Without a graph the colour is simply kept in the members.
    if (m_graph != nullptr)
        m_graph->SetBackground(m_red, m_green, m_blue);
}

// Returns 0 and leaves the parent untouched when there is nothing to write to or no geometry,
// otherwise 1. The lock is held throughout, so size, sensors and filter come from one state.
int CKEMLocationView_Cube::SaveSettings(TiXmlElement* parent)
{
    std::lock_guard lock(m_packageLock);
    if (parent == nullptr || m_geometry == nullptr)
        return 0;
    auto* location = new TiXmlElement("Location");
    WriteGeometryAttributes(location);
    WriteColourAttributes(location);
    parent->LinkEndChild(location);
    WriteSensorElements(location, *m_geometry, SensorAngles());
    m_paramFilter.WriteXml(location, "ParamFilter");
    return 1;
}

void CKEMLocationView_Cube::WriteGeometryAttributes(TiXmlElement* location) const
{
    location->SetAttribute("XLen", m_geometry->XLen);
    location->SetAttribute("YLen", m_geometry->YLen);
    location->SetAttribute("ZLen", m_geometry->ZLen);
    location->SetAttribute("SensorCount", m_sensorCount);
}

int CKEMLocationView_Cube::LoadSettings(TiXmlElement* element)
{
    std::lock_guard lock(m_packageLock);
    // The attributes below are read straight into the geometry, so it has to exist first.
    EnsureGeometryLocked();
    const TiXmlElement* location = element != nullptr ? element->FirstChildElement("Location") : nullptr;
    if (location == nullptr)
        return 0;
    ReadIntAttribute(location, "XLen", m_geometry->XLen);
    ReadIntAttribute(location, "YLen", m_geometry->YLen);
    ReadIntAttribute(location, "ZLen", m_geometry->ZLen);
    ReadIntAttribute(location, "SensorCount", m_sensorCount);
    // Each length must be at least 10 and the sensor count at least 4; a layout with XLen 9
    // returns 0 before its colour, sensors or filter are read.
    if (m_geometry->XLen < 10 || m_geometry->YLen < 10 || m_geometry->ZLen < 10 || m_sensorCount < 4)
        return 0;

    ReadColourAttributes(location);

    ReadSensorElements(location, *m_geometry);

    // The filter's sensor count limits shape the groups built below. A view that reads the filter
    // here groups by the loaded limits; one that reads it afterwards groups by those the filter
    // held before.
    if (ReadFilterBeforeGroups())
        m_paramFilter.ReadXml(location, "ParamFilter");
    EnsurePackageLocked();
    RegisterSensorsLocked();
    if (LayoutImp* layout = m_package->GetLayout()) {
        // Old groups go before the new options are set and the groups rebuilt.
        m_package->ClearGroups();
        layout->SetGroupOptions(true, m_paramFilter.MinSensorCount, m_paramFilter.MaxSensorCount);
        layout->BuildGroups();
    }
    if (!ReadFilterBeforeGroups())
        m_paramFilter.ReadXml(location, "ParamFilter");
    // Comes after both possible places of reading the filter, so it receives the groups just
    // built.
    if (LayoutImp* layout = m_package->GetLayout())
        m_paramFilter.SensorGroups = layout->Groups();
    ApplySolverParametersLocked();
    RebuildSceneLocked(SceneSize::Fit);
    return 1;
}
