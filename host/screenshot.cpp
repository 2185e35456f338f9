// Screenshots through libpng. The screen never shows more than 16 colours, so the file is
// paletted with exactly the colours the DAC shows; pictures with more colours are written as RGB.
#include "host/host.h"
#include "pc/vga.h"

#include <png.h>

#include <cstdio>
#include <map>
#include <vector>

bool writePng(const std::string& path, const uint32_t* argb, int width, int height) {
    std::map<uint32_t, uint8_t> colours;
    for (size_t i = 0; i < size_t(width) * height && colours.size() <= 256; i++)
        colours.emplace(argb[i] & 0xffffff, 0);
    bool paletted = colours.size() <= 256;
    std::vector<png_color> palette;
    if (paletted)
        for (auto& [rgb, index] : colours) {
            index = uint8_t(palette.size());
            palette.push_back({uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
        }

    // Written beside the target and renamed, so a failed write leaves no half picture.
    std::string temporary = path + ".tmp";
    FILE* f = fopen(temporary.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        remove(temporary.c_str());
        return false;
    }
    std::vector<uint8_t> row(size_t(width) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        remove(temporary.c_str());
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, uint32_t(width), uint32_t(height), 8,
                 paletted ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (paletted) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    png_write_info(png, info);
    for (int y = 0; y < height; y++) {
        const uint32_t* p = argb + size_t(y) * width;
        for (int x = 0; x < width; x++) {
            if (paletted) {
                row[x] = colours[p[x] & 0xffffff];
            } else {
                row[x * 3] = uint8_t(p[x] >> 16);
                row[x * 3 + 1] = uint8_t(p[x] >> 8);
                row[x * 3 + 2] = uint8_t(p[x]);
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (fclose(f) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
        remove(temporary.c_str());
        return false;
    }
    return true;
}

bool writeScreenshot(const std::string& path) {
    static uint32_t screen[640 * 480];
    vgaRender(screen);
    return writePng(path, screen, 640, 480);
}
