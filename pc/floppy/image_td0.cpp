// TeleDisk files: a 12-byte header ("TD", or "td" when what follows is compressed; volume,
// check byte, version, data rate, drive type, stepping with bit 7 for a comment block, DOS
// allocation flag, sides, CRC), an optional comment block (CRC, length, date and time, the text
// with its lines ended by NULs), then per track a header (sector count, cylinder, head with bit
// 7 for FM, CRC byte) and per sector a header (C H R N, flags, CRC byte of the data) and, unless
// the flags say it has none, a data block: its length, a method (0 the bytes, 1 a 2-byte pattern
// repeated, 2 runs of literal bytes and repeated patterns) and the data. A track of FFh sectors
// ends the file. The CRCs are the file's own (polynomial A097h, preset 0).
//
// The "advanced" compression is LZSS over a 4 KB window with its lengths and literals coded by
// an adaptive Huffman tree and the upper six bits of each distance by a fixed code, everything
// after the header. Files are written uncompressed or compressed.
//
// Like ImageDisk files these keep neither the drive's speed nor the gaps: a track is placed
// with the gap its layout usually has, as wide as its revolution allows.
#include "pc/floppy/floppy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

static uint16_t td0Crc(const uint8_t* p, size_t n, uint16_t crc = 0) {
    for (size_t i = 0; i < n; i++) {
        crc ^= uint16_t(p[i] << 8);
        for (int k = 0; k < 8; k++)
            crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0xA097 : crc << 1);
    }
    return crc;
}

// --- the advanced compression ----------------------------------------------------------------

namespace {
const int WindowSize = 4096, Lookahead = 60, Threshold = 2;
const int Characters = 256 - Threshold + Lookahead; // literals and match lengths
const int TableSize = Characters * 2 - 1;
const int Root = TableSize - 1;
const unsigned MaxFrequency = 0x8000;

// The adaptive Huffman tree both directions share.
struct Huffman {
    unsigned freq[TableSize + 1];
    int parent[TableSize + Characters];
    int son[TableSize];
};

void huffmanStart(Huffman& h) {
    for (int i = 0; i < Characters; i++) {
        h.freq[i] = 1;
        h.son[i] = i + TableSize;
        h.parent[i + TableSize] = i;
    }
    for (int i = 0, j = Characters; j <= Root; i += 2, j++) {
        h.freq[j] = h.freq[i] + h.freq[i + 1];
        h.son[j] = i;
        h.parent[i] = h.parent[i + 1] = j;
    }
    h.freq[TableSize] = 0xFFFF;
    h.parent[Root] = 0;
}

void huffmanRebuild(Huffman& h) {
    int j = 0;
    for (int i = 0; i < TableSize; i++)
        if (h.son[i] >= TableSize) {
            h.freq[j] = (h.freq[i] + 1) / 2;
            h.son[j] = h.son[i];
            j++;
        }
    for (int i = 0, k; j < TableSize; i += 2, j++) {
        unsigned f = h.freq[j] = h.freq[i] + h.freq[i + 1];
        for (k = j - 1; f < h.freq[k]; k--) {
        }
        k++;
        memmove(&h.freq[k + 1], &h.freq[k], size_t(j - k) * sizeof h.freq[0]);
        h.freq[k] = f;
        memmove(&h.son[k + 1], &h.son[k], size_t(j - k) * sizeof h.son[0]);
        h.son[k] = i;
    }
    for (int i = 0; i < TableSize; i++) {
        int k = h.son[i];
        if (k >= TableSize)
            h.parent[k] = i;
        else
            h.parent[k] = h.parent[k + 1] = i;
    }
}

void huffmanUpdate(Huffman& h, int c) {
    if (h.freq[Root] == MaxFrequency) huffmanRebuild(h);
    c = h.parent[c + TableSize];
    do {
        unsigned k = ++h.freq[c];
        int l = c + 1;
        if (k > h.freq[l]) {
            while (k > h.freq[++l]) {
            }
            l--;
            h.freq[c] = h.freq[l];
            h.freq[l] = k;
            int i = h.son[c];
            h.parent[i] = l;
            if (i < TableSize) h.parent[i + 1] = l;
            int j = h.son[l];
            h.son[l] = i;
            h.parent[j] = c;
            if (j < TableSize) h.parent[j + 1] = c;
            h.son[c] = j;
            c = l;
        }
    } while ((c = h.parent[c]) != 0);
}

// The upper six bits of a distance: their code and its length.
uint8_t DistanceCode[256], DistanceLength[256];
uint8_t PositionCode[64], PositionLength[64];

void distanceTablesInit() {
    if (DistanceLength[0]) return;
    // 32 of 3 bits, 48 of 4, 64 of 5, 48 of 6, 48 of 7, 16 of 8, codes counting up
    static const int runs[6][2] = {{1, 32}, {3, 16}, {8, 8}, {12, 4}, {24, 2}, {16, 1}};
    int i = 0, code = 0;
    for (int r = 0; r < 6; r++)
        for (int v = 0; v < runs[r][0]; v++, code++) {
            PositionLength[code] = uint8_t(r + 3);
            PositionCode[code] = uint8_t(i);
            for (int k = 0; k < runs[r][1]; k++, i++) {
                DistanceCode[i] = uint8_t(code);
                DistanceLength[i] = uint8_t(r + 3);
            }
        }
}

struct BitReader {
    const uint8_t* p;
    size_t size, at = 0;
    unsigned buffer = 0;
    int length = 0;
    // bits taken so far (the reader looks up to two bytes ahead)
    size_t taken() const { return at * 8 - size_t(length); }
    void fill() {
        while (length <= 8) {
            unsigned byte = at < size ? p[at] : 0;
            at++;
            buffer |= byte << (8 - length);
            length += 8;
        }
    }
    int bit() {
        fill();
        int b = (buffer >> 15) & 1;
        buffer = (buffer << 1) & 0xFFFF;
        length--;
        return b;
    }
    int byte() {
        fill();
        int b = (buffer >> 8) & 0xFF;
        buffer = (buffer << 8) & 0xFFFF;
        length -= 8;
        return b;
    }
};
} // namespace

static bool td0Expand(const uint8_t* in, size_t size, std::vector<uint8_t>& out, std::string& why) {
    distanceTablesInit();
    static Huffman h;
    huffmanStart(h);
    uint8_t window[WindowSize];
    memset(window, ' ', sizeof window);
    int r = WindowSize - Lookahead;
    BitReader bits{in, size};
    out.clear();
    const size_t limit = 16u << 20;
    // The stream has no length: it ends with its bytes (the last bits are padding).
    while (bits.taken() < size * 8) {
        int c = h.son[Root];
        while (c < TableSize)
            c = h.son[c + bits.bit()];
        c -= TableSize;
        huffmanUpdate(h, c);
        if (c < 256) {
            out.push_back(uint8_t(c));
            window[r++] = uint8_t(c);
            r &= WindowSize - 1;
        } else {
            int i = bits.byte();
            int high = DistanceCode[i] << 6;
            int extra = DistanceLength[i] - 2;
            while (extra--)
                i = (i << 1) + bits.bit();
            int distance = high | (i & 0x3F);
            int from = (r - distance - 1) & (WindowSize - 1);
            int length = c - 255 + Threshold;
            for (int k = 0; k < length; k++) {
                uint8_t b = window[(from + k) & (WindowSize - 1)];
                out.push_back(b);
                window[r++] = b;
                r &= WindowSize - 1;
            }
        }
        if (out.size() > limit) {
            why = "the compressed data unpacks to more than any diskette holds";
            return false;
        }
    }
    return true;
}

namespace {
struct BitWriter {
    std::vector<uint8_t>& out;
    unsigned buffer = 0;
    int length = 0;
    void put(unsigned code, int n) { // the top n bits of a 16-bit code
        for (int i = 0; i < n; i++) {
            buffer = (buffer << 1) | ((code >> (15 - i)) & 1);
            if (++length == 8) {
                out.push_back(uint8_t(buffer));
                buffer = 0;
                length = 0;
            }
        }
    }
    void flush() {
        if (length) out.push_back(uint8_t(buffer << (8 - length)));
        length = 0;
        buffer = 0;
    }
};

} // namespace

// A symbol's code: the path from the root to its leaf, each step the odd (right) or even child.
static void sendSymbol(Huffman& h, BitWriter& w, int c) {
    static int up[TableSize];
    int n = 0;
    for (int k = h.parent[c + TableSize]; k != Root && n < TableSize; k = h.parent[k])
        up[n++] = k & 1;
    while (n--)
        w.put(unsigned(up[n]) << 15, 1);
    huffmanUpdate(h, c);
}

static void td0Pack(const uint8_t* in, size_t size, std::vector<uint8_t>& out) {
    distanceTablesInit();
    static Huffman h;
    huffmanStart(h);
    BitWriter w{out};
    // The window as the expander keeps it: spaces, then what has been sent. Matches are searched
    // through hash chains of three bytes over the input itself.
    const int HashSize = 1 << 14;
    std::vector<int> head(HashSize, -1), chain(size ? size : 1, -1);
    auto hashAt = [&](size_t i) {
        return int(((in[i] << 10) ^ (in[i + 1] << 5) ^ in[i + 2]) & (HashSize - 1));
    };
    size_t i = 0;
    while (i < size) {
        int bestLength = 0;
        size_t bestFrom = 0;
        if (i + 2 < size) {
            int tries = 64;
            for (int j = head[hashAt(i)]; j >= 0 && tries-- > 0; j = chain[j]) {
                size_t from = size_t(j);
                if (i - from > size_t(WindowSize - Lookahead)) break;
                int length = 0;
                while (length < Lookahead && i + size_t(length) < size &&
                       in[from + size_t(length)] == in[i + size_t(length)])
                    length++;
                if (length > bestLength) {
                    bestLength = length;
                    bestFrom = from;
                    if (length == Lookahead) break;
                }
            }
        }
        size_t step;
        if (bestLength > Threshold) {
            sendSymbol(h, w, 255 - Threshold + bestLength);
            // the distance as the expander counts it: from the byte before the one it writes
            int distance = int(i - bestFrom - 1);
            int high = distance >> 6;
            w.put(unsigned(PositionCode[high]) << 8, PositionLength[high]);
            w.put(unsigned(distance & 0x3F) << 10, 6);
            step = size_t(bestLength);
        } else {
            sendSymbol(h, w, in[i]);
            step = 1;
        }
        for (size_t k = 0; k < step; k++, i++)
            if (i + 2 < size) {
                int hv = hashAt(i);
                chain[i] = head[hv];
                head[hv] = int(i);
            }
    }
    w.flush();
}

// --- reading ---------------------------------------------------------------------------------

static uint32_t sectorSize(uint8_t n) {
    return 128u << (n & 7);
}

bool imageReadTd0(const std::vector<uint8_t>& file, Diskette& diskette, std::string& why) {
    if (file.size() < 12 ||
        !((file[0] == 'T' && file[1] == 'D') || (file[0] == 't' && file[1] == 'd'))) {
        why = "no TeleDisk header";
        return false;
    }
    if (td0Crc(file.data(), 10) != uint16_t(file[10] | file[11] << 8)) {
        why = "the header's CRC is wrong";
        return false;
    }
    const uint8_t version = file[4], rateByte = file[5], driveType = file[6], stepping = file[7];
    if (version < 10 || version > 21) {
        why = "version " + std::to_string(version / 10) + "." + std::to_string(version % 10) +
              " is none of 1.0 to 2.1";
        return false;
    }
    std::vector<uint8_t> expanded;
    const std::vector<uint8_t>* body = &file;
    size_t p = 12;
    if (file[0] == 't') {
        if (!td0Expand(file.data() + 12, file.size() - 12, expanded, why)) return false;
        body = &expanded;
        p = 0;
    }
    const std::vector<uint8_t>& b = *body;
    auto need = [&](size_t n, const char* what) {
        if (b.size() >= p && b.size() - p >= n) return true;
        why = std::string("the file is cut short in ") + what;
        return false;
    };
    diskette.comment.clear();
    if (stepping & 0x80) {
        if (!need(10, "the comment block")) return false;
        size_t length = b[p + 2] | b[p + 3] << 8;
        if (!need(10 + length, "the comment")) return false;
        if (td0Crc(&b[p + 2], 8 + length) != uint16_t(b[p] | b[p + 1] << 8)) {
            why = "the comment block's CRC is wrong";
            return false;
        }
        // lines end in NULs; trailing ones are padding
        std::string text(b.begin() + long(p + 10), b.begin() + long(p + 10 + length));
        while (!text.empty() && text.back() == 0)
            text.pop_back();
        for (char& ch : text)
            if (ch == 0) ch = '\n';
        std::string lines;
        for (char ch : text) {
            if (ch == '\n') lines += '\r';
            lines += ch;
        }
        diskette.comment = lines;
        p += 10 + length;
    }
    const uint16_t rates[4] = {250, 300, 500, 500};
    const uint16_t rate = rates[rateByte & 3];
    // a 1.2 MB drive turns at 360; a double-density diskette read in one comes at 300 kbit/s
    const uint16_t rpm =
        rate == 300 || (rate == 500 && (driveType == 2 || driveType == 0)) ? 360 : 300;
    diskette.wideTracks = (stepping & 0x7F) == 1;
    bool seen[DisketteMaxCylinders][2] = {};
    for (;;) {
        if (!need(1, "a track header")) return false;
        if (b[p] == 0xFF) break;
        if (!need(4, "a track header")) return false;
        uint8_t count = b[p], cylinder = b[p + 1], headByte = b[p + 2];
        if (uint8_t(td0Crc(&b[p], 3)) != b[p + 3]) {
            why =
                "the CRC of the track header at cylinder " + std::to_string(cylinder) + " is wrong";
            return false;
        }
        p += 4;
        uint8_t head = headByte & 0x7F;
        if (cylinder >= DisketteMaxCylinders || head > 1) {
            why = "cylinder " + std::to_string(cylinder) + " head " + std::to_string(head) +
                  " is beyond a diskette";
            return false;
        }
        if (seen[cylinder][head]) {
            why = "cylinder " + std::to_string(cylinder) + " side " + std::to_string(head) +
                  " appears twice";
            return false;
        }
        seen[cylinder][head] = true;
        Track& t = diskette.tracks[cylinder][head];
        t.formatted = true;
        t.mfm = !((headByte & 0x80) || (rateByte & 0x80));
        t.rateKbps = rate;
        t.rpm = rpm;
        t.sectors.clear();
        for (int k = 0; k < count; k++) {
            if (!need(6, "a sector header")) return false;
            SectorRecord s;
            s.c = b[p];
            s.h = b[p + 1];
            s.r = b[p + 2];
            s.n = b[p + 3];
            uint8_t flags = b[p + 4];
            p += 6;
            s.deleted = flags & 0x04;
            s.dataCrcError = flags & 0x02;
            bool withoutId = flags & 0x40;
            if (flags & 0x30) {
                s.noData = true;
                // a sector the DOS allocation left out was there, its data unread: zeros
                if ((flags & 0x30) == 0x10) {
                    s.noData = false;
                    s.data.assign(sectorSize(s.n), 0);
                }
            } else {
                if (!need(3, "a sector's data")) return false;
                size_t length = b[p] | b[p + 1] << 8;
                if (length == 0) {
                    why = "a sector's data block has no method";
                    return false;
                }
                if (!need(2 + length, "a sector's data")) return false;
                uint8_t method = b[p + 2];
                const uint8_t* q = &b[p + 3];
                size_t left = length - 1;
                p += 2 + length;
                const uint32_t size = sectorSize(s.n);
                s.data.reserve(size);
                if (method == 0) {
                    s.data.assign(q, q + left);
                } else if (method == 1) {
                    if (left < 4) {
                        why = "a repeated pattern is cut short";
                        return false;
                    }
                    size_t times = q[0] | q[1] << 8;
                    for (size_t i = 0; i < times && s.data.size() < size; i++) {
                        s.data.push_back(q[2]);
                        s.data.push_back(q[3]);
                    }
                } else if (method == 2) {
                    size_t i = 0;
                    while (i + 2 <= left && s.data.size() < size) {
                        uint8_t kind = q[i], n = q[i + 1];
                        i += 2;
                        if (kind == 0) {
                            if (i + n > left) break;
                            s.data.insert(s.data.end(), q + i, q + i + n);
                            i += n;
                        } else {
                            if (kind > 7) break;
                            size_t pattern = size_t(1) << kind;
                            if (i + pattern > left) break;
                            for (int r = 0; r < n; r++)
                                s.data.insert(s.data.end(), q + i, q + i + pattern);
                            i += pattern;
                        }
                    }
                } else {
                    why = "sector data method " + std::to_string(method) + " is none of 0, 1 and 2";
                    return false;
                }
                if (s.data.size() != size) {
                    why = "cylinder " + std::to_string(cylinder) + " sector " +
                          std::to_string(s.r) + " has " + std::to_string(s.data.size()) +
                          " bytes, not " + std::to_string(size);
                    return false;
                }
            }
            // data without an ID field cannot be found by the controller: it is not kept
            if (!withoutId) t.sectors.push_back(std::move(s));
        }
        // placed at once, so that a track claiming more than a revolution is refused before
        // the next one is read
        if (!placeSectorsInRevolution(t, cylinder, head, why)) return false;
    }
    for (int c = 0; c < DisketteMaxCylinders; c++)
        for (int h = 0; h < 2; h++) {
            Track& t = diskette.tracks[c][h];
            if (!t.formatted) {
                t.rateKbps = rate;
                t.rpm = rpm;
            }
        }
    diskette.fileFormat = DisketteTd0;
    return true;
}

// --- writing ---------------------------------------------------------------------------------

bool imageTd0Bytes(const Diskette& d, bool compressed, const std::string& stamp,
                   std::vector<uint8_t>& out, std::string& why) {
    int cylinders = 0, heads = 1;
    const Track* first = nullptr;
    for (int c = 0; c < DisketteMaxCylinders; c++)
        for (int h = 0; h < 2; h++)
            if (d.tracks[c][h].formatted) {
                cylinders = c + 1;
                if (h == 1) heads = 2;
                if (!first) first = &d.tracks[c][h];
            }
    if (!first) {
        why = "it is not formatted";
        return false;
    }
    for (int c = 0; c < cylinders; c++)
        for (int h = 0; h < 2; h++) {
            const Track& t = d.tracks[c][h];
            if (!t.formatted) continue;
            if (t.rateKbps > 500) {
                why = "TeleDisk has no 1 Mbit/s tracks (cylinder " + std::to_string(c) + ")";
                return false;
            }
            if (t.rateKbps != first->rateKbps || t.rpm != first->rpm) {
                why = "cylinder " + std::to_string(c) + " side " + std::to_string(h) +
                      " is recorded at another rate than the rest";
                return false;
            }
            if (t.sectors.size() > 255) {
                why = "a track has more sectors than TeleDisk counts";
                return false;
            }
        }
    uint8_t rate = first->rateKbps >= 500 ? 2 : first->rateKbps >= 300 ? 1 : 0;
    uint8_t drive = first->rateKbps >= 500 ? (first->rpm == 360 ? 2 : 4) : (cylinders > 45 ? 3 : 1);
    // The file keeps no gaps: a reader lays each track out again at the rate and rotation the
    // header names, and a track whose fields need more than that revolution cannot come back.
    const uint16_t readRate = rate == 2 ? 500 : rate == 1 ? 300 : 250;
    const uint16_t readRpm = readRate == 300 || (readRate == 500 && drive == 2) ? 360 : 300;
    for (int c = 0; c < cylinders; c++)
        for (int h = 0; h < heads; h++) {
            const Track& t = d.tracks[c][h];
            if (t.formatted && trackUse(t) > trackBytes(readRate, readRpm, t.mfm)) {
                why = "cylinder " + std::to_string(c) + " side " + std::to_string(h) +
                      " holds more than one revolution";
                return false;
            }
        }
    std::vector<uint8_t> body;
    if (!d.comment.empty()) {
        // the date and time of the header stamp "dd/mm/yyyy hh:mm:ss"
        int day = 1, month = 1, year = 1980, hour = 0, minute = 0, second = 0;
        sscanf(stamp.c_str(), "%d/%d/%d %d:%d:%d", &day, &month, &year, &hour, &minute, &second);
        std::string text;
        for (char ch : d.comment)
            if (ch != '\r') text += ch == '\n' ? '\0' : ch;
        text += '\0';
        if (text.size() > 0xFFFF) text.resize(0xFFFF);
        std::vector<uint8_t> block(10 + text.size());
        block[2] = uint8_t(text.size());
        block[3] = uint8_t(text.size() >> 8);
        block[4] = uint8_t(year - 1900);
        block[5] = uint8_t(month - 1);
        block[6] = uint8_t(day);
        block[7] = uint8_t(hour);
        block[8] = uint8_t(minute);
        block[9] = uint8_t(second);
        memcpy(&block[10], text.data(), text.size());
        uint16_t crc = td0Crc(&block[2], block.size() - 2);
        block[0] = uint8_t(crc);
        block[1] = uint8_t(crc >> 8);
        body.insert(body.end(), block.begin(), block.end());
    }
    for (int c = 0; c < cylinders; c++)
        for (int h = 0; h < heads; h++) {
            const Track& t = d.tracks[c][h];
            if (!t.formatted) continue;
            uint8_t th[4] = {uint8_t(t.sectors.size()), uint8_t(c), uint8_t(h | (t.mfm ? 0 : 0x80)),
                             0};
            th[3] = uint8_t(td0Crc(th, 3));
            body.insert(body.end(), th, th + 4);
            for (const SectorRecord& s : t.sectors) {
                uint8_t flags =
                    uint8_t((s.deleted ? 0x04 : 0) | (s.dataCrcError || s.idCrcError ? 0x02 : 0) |
                            (s.noData ? 0x20 : 0));
                const uint32_t size = sectorSize(s.n);
                std::vector<uint8_t> data = s.data;
                data.resize(size, 0);
                uint8_t sh[6] = {s.c, s.h, s.r, s.n, flags, uint8_t(td0Crc(data.data(), size))};
                body.insert(body.end(), sh, sh + 6);
                if (s.noData) continue;
                bool pattern = size % 2 == 0;
                for (uint32_t i = 2; pattern && i < size; i++)
                    if (data[i] != data[i - 2]) pattern = false;
                if (pattern) {
                    uint8_t block[7] = {
                        5, 0, 1, uint8_t(size / 2), uint8_t(size / 2 >> 8), data[0], data[1]};
                    body.insert(body.end(), block, block + 7);
                } else {
                    uint32_t length = size + 1;
                    body.push_back(uint8_t(length));
                    body.push_back(uint8_t(length >> 8));
                    body.push_back(0);
                    body.insert(body.end(), data.begin(), data.end());
                }
            }
        }
    body.push_back(0xFF);
    // the end track's other header bytes, as TeleDisk itself leaves them
    body.push_back(0x00);
    body.push_back(0x00);
    body.push_back(0x00);
    out.assign(12, 0);
    out[0] = compressed ? 't' : 'T';
    out[1] = compressed ? 'd' : 'D';
    out[2] = 0;
    out[3] = 0;
    out[4] = 21; // version 2.1
    // FM in the header's rate makes every track FM for a reader; a diskette with MFM tracks
    // too (an FM cylinder 0, say) says FM in each FM track's head byte alone.
    bool allFm = true;
    for (int c = 0; c < cylinders; c++)
        for (int h = 0; h < heads; h++)
            if (d.tracks[c][h].formatted && d.tracks[c][h].mfm) allFm = false;
    out[5] = uint8_t(rate | (allFm ? 0x80 : 0));
    out[6] = drive;
    out[7] = uint8_t((d.wideTracks ? 1 : 0) | (d.comment.empty() ? 0 : 0x80));
    out[8] = 0;
    out[9] = uint8_t(heads);
    uint16_t crc = td0Crc(out.data(), 10);
    out[10] = uint8_t(crc);
    out[11] = uint8_t(crc >> 8);
    if (compressed)
        td0Pack(body.data(), body.size(), out);
    else
        out.insert(out.end(), body.begin(), body.end());
    return true;
}
