// Which format a file is in, by its signature, and the writer of each format.
#include "pc/floppy/floppy.h"

#include <cctype>
#include <cstring>

static bool startsWith(const std::vector<uint8_t>& b, const char* text, size_t n) {
    return b.size() >= n && memcmp(b.data(), text, n) == 0;
}

bool imageReadAny(const std::vector<uint8_t>& bytes, Diskette& d, std::string& why) {
    if (bytes.empty()) {
        why = "not a diskette image (the file is empty)";
        return false;
    }
    bool ok;
    const char* kind;
    if (startsWith(bytes, "IMD ", 4)) {
        bool unsupported = false;
        ok = imageReadImd(bytes, d, why, unsupported);
        kind =
            unsupported ? "ImageDisk file of a kind not supported: " : "damaged ImageDisk file: ";
    } else if (startsWith(bytes, "HXCPICFE", 8) || startsWith(bytes, "HXCHFEV3", 8)) {
        ok = imageReadHfe(bytes, d, why);
        kind = "damaged HFE file: ";
    } else if (startsWith(bytes, "MAMEFLOPPYIMAGE", 16) ||
               startsWith(bytes, "MESSFLOPPYIMAGE", 16)) {
        ok = imageReadMfi(bytes, d, why);
        kind = "damaged MFI file: ";
    } else if ((startsWith(bytes, "TD", 2) || startsWith(bytes, "td", 2)) && bytes.size() >= 12 &&
               bytes[2] == 0) {
        ok = imageReadTd0(bytes, d, why);
        d.compressed = bytes[0] == 't';
        kind = "damaged TeleDisk file: ";
    } else if (imageLooksLikeDmk(bytes)) {
        ok = imageReadDmk(bytes, d, why);
        kind = "damaged DMK file: ";
    } else {
        ok = imageReadRaw(bytes, d, why);
        if (!ok) why = "not a diskette image (" + why + ", and no other kind of image file)";
        return ok;
    }
    if (!ok) why = kind + why;
    return ok;
}

bool imageBytesAs(const Diskette& d, DisketteFileFormat format, const std::string& stamp,
                  std::vector<uint8_t>& bytes, std::string& why) {
    switch (format) {
    case DisketteImd: imageImdBytes(d, stamp, bytes); return true;
    case DisketteTd0: return imageTd0Bytes(d, d.compressed, stamp, bytes, why);
    case DisketteDmk: return imageDmkBytes(d, bytes, why);
    case DisketteHfe: return imageHfeBytes(d, bytes, why);
    case DisketteMfi: return imageMfiBytes(d, bytes, why);
    default: return imageRawBytes(d, bytes, why);
    }
}

DisketteFileFormat imageFormatOfName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return DisketteRaw;
    std::string ext = name.substr(dot + 1);
    for (char& ch : ext)
        ch = char(toupper((unsigned char)ch));
    if (ext == "IMD") return DisketteImd;
    if (ext == "TD0") return DisketteTd0;
    if (ext == "DMK") return DisketteDmk;
    if (ext == "HFE") return DisketteHfe;
    if (ext == "MFI") return DisketteMfi;
    return DisketteRaw;
}

const char* imageFormatName(DisketteFileFormat format) {
    switch (format) {
    case DisketteImd: return "ImageDisk";
    case DisketteTd0: return "TeleDisk";
    case DisketteDmk: return "DMK";
    case DisketteHfe: return "HFE";
    case DisketteMfi: return "MFI";
    default: return "raw";
    }
}
