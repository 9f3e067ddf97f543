// The TrueType label font on the null device with the program's media font.
#include "GraphTestSupport.h"

#include "Graph3D/Engine/GUITTFont.h"

#include <gtest/gtest.h>

using namespace irr;

namespace {

// Loads one font file at two sizes through CGUITTFont::CreateTTFont and checks measuring, hit
// testing and the count of fonts that share the loaded face. Each test gets its own device and
// font path from SetUp; the fonts come back with a reference that the test drops before TearDown
// releases the device.
class Fonts : public ::testing::Test {
protected:
    void SetUp() override
    {
        graph3d_test::UseBuildProgramFolder();
        // std::string can't be built from a null pointer, so TARQ_HOME must be set by the time
        // this line runs.
        path = std::string(std::getenv("TARQ_HOME")) + "/media/simsun.ttc";
        device = graph3d_test::CreateQuietNullDevice();
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override { device->drop(); }

    IrrlichtDevice* device = nullptr;
    std::string path;
};

TEST_F(Fonts, ChineseAndLatinTextHasGlyphsAndSize)
{
    CGUITTFont* big = CGUITTFont::CreateTTFont(device->getGUIEnvironment(), path.c_str(), 18);
    ASSERT_NE(big, nullptr);
    CGUITTFont* small = CGUITTFont::CreateTTFont(device->getGUIEnvironment(), path.c_str(), 12);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(big->FaceUsers(), 2); // one loaded face for both sizes
    for (wchar_t c : std::wstring(L"立方体定位图Cube"))
        EXPECT_TRUE(big->HasGlyph(c)) << static_cast<int>(c);
    const core::dimension2d<u32> wide = big->getDimension(L"立方体定位图");
    const core::dimension2d<u32> narrow = small->getDimension(L"立方体定位图");
    EXPECT_GE(wide.Height, 18u);
    EXPECT_GT(wide.Width, 6u * 14u);
    EXPECT_LT(narrow.Width, wide.Width);
    // A line break starts a second line, so the height doubles.
    EXPECT_EQ(big->getDimension(L"a\nb").Height, 2 * big->getDimension(L"a").Height);
    // Pixel 1 lies in the first character, index 0; a pixel beyond the text gives -1.
    EXPECT_EQ(big->getCharacterFromPos(L"立方体", 1), 0);
    EXPECT_EQ(big->getCharacterFromPos(L"立方体", 100000), -1);
    small->drop();
    EXPECT_EQ(big->FaceUsers(), 1);
    big->drop();
}

TEST_F(Fonts, MissingOrBrokenFileGivesNoFont)
{
    EXPECT_EQ(CGUITTFont::CreateTTFont(device->getGUIEnvironment(), "/nonexistent/simsun.ttc", 18), nullptr);
    const std::string notAFont = std::string(std::getenv("TARQ_HOME")) + "/media/CubeBG.jpg";
    EXPECT_EQ(CGUITTFont::CreateTTFont(device->getGUIEnvironment(), notAFont.c_str(), 18), nullptr);
    // The file is good here; the size of 0 alone is refused.
    EXPECT_EQ(CGUITTFont::CreateTTFont(device->getGUIEnvironment(), path.c_str(), 0), nullptr);
}

} // namespace
