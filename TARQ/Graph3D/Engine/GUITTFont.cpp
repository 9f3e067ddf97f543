/*
 * Draws and measures text from a font file, using FreeType to render the glyphs and Irrlicht
 * textures to show them. CreateTTFont opens or shares a face and builds a font of one size on it.
 * Text then goes character by character through GlyphOf, which asks Render for the coverage on
 * first use and turns it into a texture of this font's driver. Faces are shared by path, coverage
 * by path, size and character, and textures belong to a single font. One non-recursive mutex
 * guards the face calls and the shared maps, so a function holding it must not call GlyphOf or
 * Render.
 */
#include "Graph3D/Engine/GUITTFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

using namespace irr;

// One loaded face per font file, shared by every size made from it.
struct TTFace {
    FT_Face Face = nullptr;
    std::string Path;
    // Closing a face is a FreeType call too, so whoever drops the last reference must hold
    // g_faceMutex.
    ~TTFace()
    {
        if (Face)
            FT_Done_Face(Face);
    }
};

namespace {

std::mutex g_faceMutex; // FreeType faces are not thread-safe; every face call holds it
FT_Library g_library = nullptr;
// Weak entries do not keep a face open: once its last font is gone the entry expires, and the next
// OpenFace loads the file again and replaces it.
std::map<std::string, std::weak_ptr<TTFace>> g_faces;

// The caller holds g_faceMutex. Gives null when the library or the file cannot be opened; a
// failure is not stored, so a later call tries again.
std::shared_ptr<TTFace> OpenFace(const std::string& path)
{
    if (g_library == nullptr && FT_Init_FreeType(&g_library) != 0) {
        g_library = nullptr;
        return nullptr;
    }
    if (auto found = g_faces.find(path); found != g_faces.end())
        if (auto face = found->second.lock())
            return face;
    auto face = std::make_shared<TTFace>();
    face->Path = path;
    if (FT_New_Face(g_library, path.c_str(), 0, &face->Face) != 0) {
        face->Face = nullptr;
        return nullptr;
    }
    g_faces[path] = face;
    return face;
}

} // namespace

CGUITTFont* CGUITTFont::CreateTTFont(gui::IGUIEnvironment* env, const io::path& filename, u32 size)
{
    if (env == nullptr || env->getVideoDriver() == nullptr || size == 0)
        return nullptr;
    // Declared before face and so released after it: if setting the size fails, a face nobody else
    // uses is closed with the lock still held.
    std::lock_guard<std::mutex> guard(g_faceMutex);
    std::shared_ptr<TTFace> face = OpenFace(filename.c_str());
    if (!face || FT_Set_Pixel_Sizes(face->Face, 0, size) != 0)
        return nullptr;
    return new CGUITTFont(env, face, size);
}

CGUITTFont::CGUITTFont(gui::IGUIEnvironment* env, std::shared_ptr<TTFace> face, u32 size)
    : Driver(env->getVideoDriver()), Face(std::move(face)), Size(size)
{
    Driver->grab();
    // Valid for this size only because CreateTTFont has just set it and still holds the lock. The
    // metrics are in 1/64 pixel, so a height of 1216 becomes 19.
    const FT_Size_Metrics& metrics = Face->Face->size->metrics;
    Ascender = static_cast<s32>(metrics.ascender >> 6);
    LineHeight = static_cast<s32>(metrics.height >> 6);
    if (LineHeight < static_cast<s32>(size))
        LineHeight = static_cast<s32>(size);
}

// Textures go first, while the font's reference still keeps the driver alive. The face goes last,
// under the lock, as this may close it.
CGUITTFont::~CGUITTFont()
{
    for (auto& [c, glyph] : Glyphs)
        if (glyph.Texture)
            Driver->removeTexture(glyph.Texture);
    Driver->drop();
    std::lock_guard<std::mutex> guard(g_faceMutex);
    Face.reset();
}

int CGUITTFont::FaceUsers() const
{
    // The font counts itself, while the weak entry in g_faces does not: two fonts from one file
    // give 2.
    return static_cast<int>(Face.use_count());
}

namespace {

// A glyph as FreeType rendered it: its coverage, one byte a pixel, rows packed.
struct RenderedGlyph {
    // Index 0 is FreeType's glyph for a character the face lacks.
    u32 Index = 0;
    s32 Left = 0;
    s32 Top = 0;
    s32 Advance = 0;
    u32 Width = 0;
    u32 Rows = 0;
    std::vector<u8> Coverage;
};

// Every glyph rendered so far, by face file, size and character: another device (each 3D
// view has its own) and every rebuilt scene reuse it, and only make their textures. Entries
// are never changed or removed, so a reference stays good without the lock.
std::map<std::tuple<std::string, u32, wchar_t>, RenderedGlyph> g_rendered; // under g_faceMutex

const RenderedGlyph& Render(const TTFace& face, u32 size, wchar_t c)
{
    std::lock_guard<std::mutex> guard(g_faceMutex);
    // The entry is inserted before rendering, so a glyph that fails to load stays in the map with
    // no advance and no coverage and is not tried again.
    auto [at, added] = g_rendered.try_emplace({face.Path, size, c});
    RenderedGlyph& glyph = at->second;
    if (!added)
        return glyph;
    FT_Set_Pixel_Sizes(face.Face, 0, size); // the face is shared by every size
    glyph.Index = FT_Get_Char_Index(face.Face, static_cast<FT_ULong>(c));
    if (FT_Load_Glyph(face.Face, glyph.Index, FT_LOAD_DEFAULT) != 0 ||
        FT_Render_Glyph(face.Face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return glyph;
    const FT_GlyphSlot slot = face.Face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph.Left = slot->bitmap_left;
    glyph.Top = slot->bitmap_top;
    glyph.Advance = static_cast<s32>(slot->advance.x >> 6);
    // A space has no bitmap and keeps only its advance.
    if (bitmap.width > 0 && bitmap.rows > 0 && bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        glyph.Width = bitmap.width;
        glyph.Rows = bitmap.rows;
        glyph.Coverage.resize(static_cast<size_t>(bitmap.width) * bitmap.rows);
        // Rows are copied singly because FreeType's pitch may exceed the width, while Coverage has
        // no gaps between rows.
        for (u32 y = 0; y < bitmap.rows; ++y)
            std::memcpy(&glyph.Coverage[static_cast<size_t>(y) * bitmap.width], bitmap.buffer + y * bitmap.pitch,
                        bitmap.width);
    }
    return glyph;
}

} // namespace

const CGUITTFont::Glyph& CGUITTFont::GlyphOf(wchar_t c) const
{
    if (auto found = Glyphs.find(c); found != Glyphs.end())
        return found->second;
    const RenderedGlyph& rendered = Render(*Face, Size, c);
    Glyph glyph;
    glyph.Index = rendered.Index;
    glyph.Left = rendered.Left;
    glyph.Top = rendered.Top;
    glyph.Advance = rendered.Advance;
    if (!rendered.Coverage.empty()) {
        // White with the coverage as alpha: drawing tints it with the text colour. The
        // image is padded to powers of two so that no driver rescales the glyph.
        u32 w = 1, h = 1;
        // A glyph 10 wide and 17 high gets an image of 16 by 32; a side that is already a power of
        // two is kept.
        while (w < rendered.Width)
            w <<= 1;
        while (h < rendered.Rows)
            h <<= 1;
        video::IImage* image = Driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(w, h));
        image->fill(video::SColor(0x00FFFFFF));
        auto* pixels = static_cast<u32*>(image->lock());
        // The pitch is in bytes and a pixel takes 4; rows may be longer than w, so offsets go by
        // pitch.
        const u32 pitch = image->getPitch() / 4;
        for (u32 y = 0; y < rendered.Rows; ++y)
            for (u32 x = 0; x < rendered.Width; ++x) {
                const u32 alpha = rendered.Coverage[static_cast<size_t>(y) * rendered.Width + x];
                // Coverage 128 becomes 0x80FFFFFF, half-transparent white.
                pixels[y * pitch + x] = (alpha << 24) | 0x00FFFFFF;
            }
        glyph.Width = static_cast<s32>(rendered.Width);
        glyph.Height = static_cast<s32>(rendered.Rows);
        image->unlock();
        char name[256];
        // Size and the font's address are in the name so that fonts sharing a driver do not share
        // texture names.
        std::snprintf(name, sizeof name, "ttf:%s:%u:%u:%p", Face->Path.c_str(), Size, glyph.Index,
                      static_cast<const void*>(this));
        // The flag belongs to the whole driver, so its former value is put back after this one
        // texture.
        const bool mipmaps = Driver->getTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS);
        Driver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, false);
        glyph.Texture = Driver->addTexture(name, image);
        Driver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, mipmaps);
        image->drop();
    }
    return Glyphs.emplace(c, glyph).first->second;
}

bool CGUITTFont::HasGlyph(wchar_t c) const
{
    const Glyph& glyph = GlyphOf(c);
    // False for a space as well: the face knows it, but there is nothing to draw.
    return glyph.Index != 0 && glyph.Texture != nullptr;
}

s32 CGUITTFont::Kerning(wchar_t previous, wchar_t current) const
{
    s32 kerning = KerningWidth;
    // Zero marks the start of a line, where there is no pair and not even KerningWidth is added.
    if (previous == 0)
        return 0;
    // Looked up before locking, since GlyphOf may reach Render, which takes the same mutex.
    const u32 left = GlyphOf(previous).Index, right = GlyphOf(current).Index;
    std::lock_guard<std::mutex> guard(g_faceMutex);
    if (FT_HAS_KERNING(Face->Face)) {
        // Kerning is scaled to the face's current size, which another font on the same face may
        // have changed. A negative delta draws the pair together: -64 is one pixel less.
        FT_Set_Pixel_Sizes(Face->Face, 0, Size);
        FT_Vector delta{};
        if (FT_Get_Kerning(Face->Face, left, right, FT_KERNING_DEFAULT, &delta) == 0)
            kerning += static_cast<s32>(delta.x >> 6);
    }
    return kerning;
}

s32 CGUITTFont::getKerningWidth(const wchar_t* thisLetter, const wchar_t* previousLetter) const
{
    if (thisLetter == nullptr || previousLetter == nullptr)
        return KerningWidth;
    return Kerning(*previousLetter, *thisLetter);
}

core::dimension2d<u32> CGUITTFont::getDimension(const wchar_t* text) const
{
    s32 width = 0, lineWidth = 0, lines = 1;
    wchar_t previous = 0;
    for (const wchar_t* p = text; p != nullptr && *p != 0; ++p) {
        if (*p == L'\n') {
            width = core::max_(width, lineWidth);
            lineWidth = 0;
            previous = 0;
            ++lines;
            continue;
        }
        lineWidth += Kerning(previous, *p) + GlyphOf(*p).Advance;
        previous = *p;
    }
    // The last line has no newline to close it, so it is compared here. Null or empty text gives
    // width 0 and the height of one line.
    width = core::max_(width, lineWidth);
    return core::dimension2d<u32>(static_cast<u32>(width), static_cast<u32>(lines * (LineHeight + KerningHeight)));
}

s32 CGUITTFont::getCharacterFromPos(const wchar_t* text, s32 pixel_x) const
{
    s32 x = 0;
    wchar_t previous = 0;
    for (s32 i = 0; text != nullptr && text[i] != 0; ++i) {
        x += Kerning(previous, text[i]) + GlyphOf(text[i]).Advance;
        // Finds the first character whose right end reaches pixel_x: with two advances of 10 and
        // no kerning, 15 gives index 1 and 25 gives -1.
        if (x >= pixel_x)
            return i;
        previous = text[i];
    }
    return -1;
}

void CGUITTFont::draw(const core::stringw& text, const core::rect<s32>& position, video::SColor color, bool hcenter,
                      bool vcenter, const core::rect<s32>* clip)
{
    if (Driver == nullptr)
        return;
    core::position2d<s32> offset = position.UpperLeftCorner;
    const core::dimension2d<u32> size = getDimension(text.c_str());
    // Centres the text as one block, so shorter lines start at the same x as the widest. Text of
    // 120 in a width of 200 starts 40 in; wider text sticks out on both sides.
    if (hcenter)
        offset.X += (position.getWidth() - static_cast<s32>(size.Width)) / 2;
    if (vcenter)
        offset.Y += (position.getHeight() - static_cast<s32>(size.Height)) / 2;
    const s32 lineStartX = offset.X;
    wchar_t previous = 0;
    for (u32 i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\n') {
            offset.X = lineStartX;
            offset.Y += LineHeight + KerningHeight;
            previous = 0;
            continue;
        }
        // Kerning before the glyph and advance after it add up as in getDimension, so centring
        // matches what is drawn.
        offset.X += Kerning(previous, c);
        previous = c;
        const Glyph& glyph = GlyphOf(c);
        if (glyph.Texture != nullptr && Invisible.find(c) == std::wstring::npos) {
            // The baseline lies Ascender below the line's top and Top counts upwards from it: with
            // Ascender 15 and Top 11 the glyph starts 4 pixels down. The source rectangle leaves
            // out the padding.
            const core::position2d<s32> at(offset.X + glyph.Left, offset.Y + Ascender - glyph.Top);
            Driver->draw2DImage(glyph.Texture, at, core::rect<s32>(0, 0, glyph.Width, glyph.Height), clip, color,
                                true);
        }
        // Characters without a texture or listed in Invisible still take up their width.
        offset.X += glyph.Advance;
    }
}
