#pragma once
// Graphs on the null device, with the program's media folder of the build.
#include "BuildProgramFolder.h"
#include "Graph3D/LocationGraphDraw.h"

#include <irrlicht/irrlicht.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace graph3d_test {

// A null device of the engine's own, for tests of the engine-side classes. Its terminal
// output goes nowhere.
inline irr::IrrlichtDevice* CreateQuietNullDevice()
{
    static std::FILE* const nowhere = std::fopen("/dev/null", "w");
    irr::SIrrlichtCreationParameters params;
    params.DeviceType = irr::EIDT_CONSOLE;
    params.DriverType = irr::video::EDT_NULL;
    params.LoggingLevel = irr::ELL_NONE;
    params.WindowId = nowhere;
    return irr::createDeviceEx(params);
}

// Exposes the graph's state to the tests.
template <class Graph>
class Open : public Graph {
public:
    using Graph::Cells;
    using Graph::EventNodeCounter;
    using Graph::MarkerSize;
    using Graph::MaxCellCount;
    using Graph::MouseX;
    using Graph::MouseY;
    using Graph::SelectedMarker;
    using Graph::SensorMarkers;
    using Graph::TitleText;
    using Graph::EventBatch;

    bool AttachNull(int width = 800, int height = 600)
    {
        GraphWindow window;
        window.driver = GraphWindow::Driver::Null;
        window.width = width;
        window.height = height;
        return this->AttachToWindow(window);
    }
    irr::scene::ISceneManager* Scene() const { return this->GetDevice()->getSceneManager(); }
    irr::scene::ICameraSceneNode* Camera() const { return Scene()->getActiveCamera(); }
    // The window pixel that shows a point of the scene.
    irr::core::position2di ScreenOf(const irr::core::vector3df& at) const
    {
        return Scene()->getSceneCollisionManager()->getScreenCoordinatesFrom3DPosition(at, Camera());
    }
    irr::gui::IGUIElement* Gui(int id) const
    {
        return this->GetDevice()->getGUIEnvironment()->getRootGUIElement()->getElementFromId(id, true);
    }
    std::wstring GuiText(int id) const
    {
        irr::gui::IGUIElement* element = Gui(id);
        return element ? std::wstring(element->getText()) : std::wstring(L"<none>");
    }
};

using CubeGraph = Open<CKEMLocationGraphDraw_Cube>;
using CylinderGraph = Open<CKEMLocationGraphDraw_Cylinder>;

} // namespace graph3d_test
