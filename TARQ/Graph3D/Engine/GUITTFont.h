#pragma once
// TrueType labels for the engine's GUI, rendered with FreeType. Engine header: Graph3D and its tests only.
#include <irrlicht/irrlicht.h>

#include <map>
#include <memory>
#include <string>

struct TTFace;

class CGUITTFont : public irr::gui::IGUIFont {
public:
    // A font holding one reference for the caller, or null when the file is not a usable font.
    static CGUITTFont* CreateTTFont(irr::gui::IGUIEnvironment* env, const irr::io::path& filename, irr::u32 size);
    ~CGUITTFont() override;

    void draw(const irr::core::stringw& text, const irr::core::rect<irr::s32>& position, irr::video::SColor color,
              bool hcenter = false, bool vcenter = false, const irr::core::rect<irr::s32>* clip = 0) override;
    irr::core::dimension2d<irr::u32> getDimension(const wchar_t* text) const override;
    irr::s32 getCharacterFromPos(const wchar_t* text, irr::s32 pixel_x) const override;
    void setKerningWidth(irr::s32 kerning) override { KerningWidth = kerning; }
    void setKerningHeight(irr::s32 kerning) override { KerningHeight = kerning; }
    irr::s32 getKerningWidth(const wchar_t* thisLetter = 0, const wchar_t* previousLetter = 0) const override;
    irr::s32 getKerningHeight() const override { return KerningHeight; }
    void setInvisibleCharacters(const wchar_t* s) override { Invisible = s ? s : L""; }

    irr::u32 GetPixelSize() const { return Size; }
    // The number of fonts alive that share this font's loaded face.
    int FaceUsers() const;
    // The first drawn glyph of c has a texture with coverage (a glyph the face lacks has none).
    bool HasGlyph(wchar_t c) const;

private:
    struct Glyph {
        irr::video::ITexture* Texture = nullptr;
        irr::s32 Left = 0;
        irr::s32 Top = 0;
        irr::s32 Advance = 0;
        irr::s32 Width = 0;
        irr::s32 Height = 0;
        irr::u32 Index = 0;
    };

    CGUITTFont(irr::gui::IGUIEnvironment* env, std::shared_ptr<TTFace> face, irr::u32 size);
    const Glyph& GlyphOf(wchar_t c) const;
    irr::s32 Kerning(wchar_t previous, wchar_t current) const;

    irr::video::IVideoDriver* Driver = nullptr;
    std::shared_ptr<TTFace> Face;
    irr::u32 Size;
    irr::s32 Ascender = 0;
    irr::s32 LineHeight = 0;
    irr::s32 KerningWidth = 0;
    irr::s32 KerningHeight = 0;
    std::wstring Invisible;
    mutable std::map<wchar_t, Glyph> Glyphs;
};
