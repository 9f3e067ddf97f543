#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes an animated GIF of 256-colour frames: every frame covers the whole picture and
// carries its delay in hundredths of a second. The codes are written without compression,
// which keeps the writer short; the pictures it makes are small.
struct GifPicture {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Palette;             // 0x00RRGGBB, up to 256 entries
    std::vector<std::vector<uint8_t>> Frames;  // Width x Height palette indexes each
    std::vector<int> Delays;                   // hundredths of a second, one per frame
};

bool WriteGif(const std::string& path, const GifPicture& picture);

// The warning sign the alarm view shows: a triangle that blinks in two colours and a blank
// frame, side 48.
GifPicture WarningSign();
