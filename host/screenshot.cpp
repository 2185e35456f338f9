// Screenshots through libpng. The screen never shows more than 16 colours, so the file is
// paletted with exactly the colours the DAC shows; pictures with more colours are written as RGB.
#include "host/host.h"
#include "pc/console/console.h"

#include <png.h>

#include <cstdio>
#include <map>
#include <vector>

// The picture as an 8-bit paletted or RGB image on an open file. The state that libpng's error
// jump must not lose lives in the caller, not in locals of this function.
struct PngJob {
    const uint32_t* argb;
    int width, height;
    bool paletted;
    std::map<uint32_t, uint8_t> colours;
    std::vector<png_color> palette;
    std::vector<uint8_t> row;
};

static bool encodePng(FILE* f, PngJob& job) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, uint32_t(job.width), uint32_t(job.height), 8,
                 job.paletted ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (job.paletted) png_set_PLTE(png, info, job.palette.data(), int(job.palette.size()));
    png_write_info(png, info);
    for (int y = 0; y < job.height; y++) {
        const uint32_t* p = job.argb + size_t(y) * job.width;
        for (int x = 0; x < job.width; x++) {
            if (job.paletted) {
                job.row[x] = job.colours[p[x] & 0xffffff];
            } else {
                job.row[x * 3] = uint8_t(p[x] >> 16);
                job.row[x * 3 + 1] = uint8_t(p[x] >> 8);
                job.row[x * 3 + 2] = uint8_t(p[x]);
            }
        }
        png_write_row(png, job.row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool writePng(const std::string& path, const uint32_t* argb, int width, int height) {
    PngJob job{argb, width, height, false, {}, {}, std::vector<uint8_t>(size_t(width) * 3)};
    for (size_t i = 0; i < size_t(width) * height && job.colours.size() <= 256; i++)
        job.colours.emplace(argb[i] & 0xffffff, 0);
    job.paletted = job.colours.size() <= 256;
    if (job.paletted)
        for (auto& [rgb, index] : job.colours) {
            index = uint8_t(job.palette.size());
            job.palette.push_back({uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
        }
    // Written beside the target and renamed, so a failed write leaves no half picture.
    std::string temporary = path + ".tmp";
    FILE* f = fopen(temporary.c_str(), "wb");
    if (!f) return false;
    bool ok = encodePng(f, job);
    if (fclose(f) != 0) ok = false;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        remove(temporary.c_str());
        return false;
    }
    return true;
}

bool writeScreenshot(const std::string& path) {
    static uint32_t screen[640 * 480];
    vgaRender(screen);
    return writePng(path, screen, 640, vgaMode() == 0x03 ? 400 : 480);
}
