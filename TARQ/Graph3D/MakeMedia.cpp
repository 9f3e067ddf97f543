// Writes the textures the graphs load from the program's "media" folder: the body texture
// "CubeBG.jpg" (a pale panel with a millimetre-paper grid) and the event texture "t351sml.jpg".
#include <irrlicht/irrlicht.h>

#include <cmath>
#include <cstdio>
#include <string>

using namespace irr;

// Draws two small images pixel by pixel and saves them as JPEG files into the folder given as the
// only argument. A console device with Irrlicht's null driver is enough, as the images are built
// in memory and no window is needed. The exit code is 2 for wrong arguments, 1 when the device or
// a file could not be made, else 0.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <media folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    SIrrlichtCreationParameters params;
    params.DeviceType = EIDT_CONSOLE;
    params.DriverType = video::EDT_NULL;
    params.LoggingLevel = ELL_ERROR;
    IrrlichtDevice* device = createDeviceEx(params);
    if (!device)
        return 1;
    video::IVideoDriver* driver = device->getVideoDriver();
    int failures = 0;

    video::IImage* panel = driver->createImage(video::ECF_R8G8B8, core::dimension2d<u32>(256, 256));
    for (u32 y = 0; y < 256; ++y)
        for (u32 x = 0; x < 256; ++x) {
            // Multiples of 64 stop at 192, so row and column 255 are added to close the frame.
            // Major is tested first because its lines are also multiples of 16.
            const bool major = x % 64 == 0 || y % 64 == 0 || x == 255 || y == 255;
            const bool minor = x % 16 == 0 || y % 16 == 0;
            panel->setPixel(x, y, major ? video::SColor(255, 120, 150, 180)
                                        : minor ? video::SColor(255, 190, 205, 220) : video::SColor(255, 228, 234, 240));
        }
    failures += driver->writeImageToFile(panel, (folder + "/CubeBG.jpg").c_str(), 95) ? 0 : 1;
    panel->drop();

    video::IImage* dot = driver->createImage(video::ECF_R8G8B8, core::dimension2d<u32>(32, 32));
    for (u32 y = 0; y < 32; ++y)
        for (u32 x = 0; x < 32; ++x) {
            // 15.5 is the centre of pixels 0 to 31. Pixel (15, 15) has r = 0.044 and level 11,
            // nearly pure red; a corner has r = 1.37 and is capped at 255.
            const f32 r = std::sqrt((x - 15.5f) * (x - 15.5f) + (y - 15.5f) * (y - 15.5f)) / 16.f;
            const u32 level = r >= 1.f ? 255u : static_cast<u32>(255.f * r);
            dot->setPixel(x, y, video::SColor(255, 255, level, level / 2));
        }
    failures += driver->writeImageToFile(dot, (folder + "/t351sml.jpg").c_str(), 95) ? 0 : 1;
    dot->drop();
    device->drop();
    return failures == 0 ? 0 : 1;
}
