/*
 * Builds a looping GIF89a in memory and writes it to disk in one go. WriteGif lays down the
 * header, palette and loop block, then for each frame a control block, an image descriptor and the
 * pixel data, which Codes turns into a bit stream through Bits. The file is opened after the
 * frames have been checked and encoded, so a frame of the wrong size leaves an existing file
 * untouched.
 */
#include "GifWriter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <memory>

namespace {

// Packs codes into bytes from the lowest bit up, as GIF requires. On an empty buffer Put(256, 9)
// emits 0x00 and keeps one set bit; Put(1, 9) then emits 0x03 and keeps two zero bits. A code must
// have no bits above its width, or they would run into the next one.
class Bits {
public:
    explicit Bits(std::vector<uint8_t>& out) : m_out(out) {}
    void Put(unsigned code, int width)
    {
        m_acc |= code << m_count;
        m_count += width;
        while (m_count >= 8) {
            m_out.push_back(static_cast<uint8_t>(m_acc & 0xFF));
            m_acc >>= 8;
            m_count -= 8;
        }
    }
    void Flush()
    {
        if (m_count > 0)
            m_out.push_back(static_cast<uint8_t>(m_acc & 0xFF));
        m_acc = 0;
        m_count = 0;
    }

private:
    std::vector<uint8_t>& m_out;
    unsigned m_acc = 0;
    int m_count = 0;
};

void Put16(std::vector<uint8_t>& out, int v)
{
    // Low byte first; bits above 16 are dropped, so sizes and delays must not exceed 65535.
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// Nine-bit literal codes with a clear code often enough that the table never widens them.
std::vector<uint8_t> Codes(const std::vector<uint8_t>& pixels)
{
    constexpr unsigned kClear = 256;
    constexpr unsigned kEnd = 257;
    // After a clear, a decoder adds a table entry for each code but the first, from 258 on. 250
    // literals reach entry 506, short of 511, where codes would grow to ten bits.
    constexpr int kLiteralsPerClear = 250;
    std::vector<uint8_t> bytes;
    Bits bits(bytes);
    bits.Put(kClear, 9);
    int run = 0;
    for (uint8_t p : pixels) {
        bits.Put(p, 9);
        if (++run == kLiteralsPerClear) {
            bits.Put(kClear, 9);
            run = 0;
        }
    }
    bits.Put(kEnd, 9);
    bits.Flush();
    return bytes;
}

} // namespace

bool WriteGif(const std::string& path, const GifPicture& picture)
{
    if (picture.Width <= 0 || picture.Height <= 0 || picture.Frames.empty() ||
        picture.Frames.size() != picture.Delays.size() || picture.Palette.size() > 256)
        return false;
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(out, picture.Width);
    Put16(out, picture.Height);
    out.push_back(0xF7); // global table of 256 entries, 8 bits per colour
    out.push_back(0);
    out.push_back(0);
    for (size_t i = 0; i < 256; ++i) {
        const uint32_t c = i < picture.Palette.size() ? picture.Palette[i] : 0;
        out.push_back(static_cast<uint8_t>(c >> 16));
        out.push_back(static_cast<uint8_t>(c >> 8));
        out.push_back(static_cast<uint8_t>(c));
    }
    const char loop[] = "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00";
    // The length is explicit because the block itself holds zero bytes; its repeat count of 0
    // means endless looping.
    out.insert(out.end(), loop, loop + 19);
    for (size_t f = 0; f < picture.Frames.size(); ++f) {
        const auto& pixels = picture.Frames[f];
        if (pixels.size() != static_cast<size_t>(picture.Width) * static_cast<size_t>(picture.Height))
            return false;
        out.insert(out.end(), {0x21, 0xF9, 0x04, 0x04});
        Put16(out, picture.Delays[f]);
        out.insert(out.end(), {0x00, 0x00, 0x2C});
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, picture.Width);
        Put16(out, picture.Height);
        out.push_back(0);
        // The minimum code size of 8 is what makes 256 the clear code, 257 the end code and nine
        // bits the first width, so it must agree with Codes.
        out.push_back(8);
        const std::vector<uint8_t> codes = Codes(pixels);
        // Data goes out in blocks of up to 255 bytes behind a length byte. A 48 x 48 frame gives
        // 2315 codes or 2605 bytes: ten full blocks and one of 55. The zero after the loop ends
        // the list.
        for (size_t at = 0; at < codes.size(); at += 255) {
            const size_t n = std::min<size_t>(255, codes.size() - at);
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), codes.begin() + static_cast<std::ptrdiff_t>(at),
                       codes.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        return false;
    return std::fwrite(out.data(), 1, out.size(), file.get()) == out.size();
}

GifPicture WarningSign()
{
    constexpr int kSide = 48;
    GifPicture gif;
    gif.Width = gif.Height = kSide;
    gif.Palette = {0xFFFFFF, 0xE02020, 0xFFD000, 0x000000};
    for (int f = 0; f < 3; ++f) {
        std::vector<uint8_t> pixels(kSide * kSide, 0);
        if (f < 2) {
            for (int y = 4; y < kSide - 4; ++y) {
                // Row 4 stays empty, row 5 gets two pixels and row 43 gets 42; the half pixel
                // added to x keeps the two sides symmetric.
                const double half = (y - 4) * 0.55;
                for (int x = 0; x < kSide; ++x) {
                    const double dx = std::abs(x + 0.5 - kSide / 2.0);
                    if (dx <= half)
                        pixels[static_cast<size_t>(y * kSide + x)] = f == 0 ? 1 : 2;
                }
            }
            // The exclamation mark.
            for (int y = 16; y < kSide - 8; ++y)
                for (int x = kSide / 2 - 2; x < kSide / 2 + 2; ++x)
                    if (y < kSide - 16 || y >= kSide - 12)
                        pixels[static_cast<size_t>(y * kSide + x)] = 3;
        }
        gif.Frames.push_back(std::move(pixels));
        gif.Delays.push_back(f == 2 ? 10 : 30);
    }
    return gif;
}
