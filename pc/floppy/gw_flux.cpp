// The Greaseweazle's wire formats: GET_INFO's and the delays' records, ACK texts, and the flux
// stream in both directions.
#include "pc/floppy/gw_protocol.h"

namespace {

uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24;
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (8 * i));
}

// A 28-bit number's four bytes: seven bits each above a set bit 0, so none is ever NUL.
uint32_t getN28(const uint8_t* p) {
    return uint32_t(p[0] >> 1) | uint32_t(p[1] & 0xFE) << 6 | uint32_t(p[2] & 0xFE) << 13 |
           uint32_t(p[3] & 0xFE) << 20;
}
bool isN28(const uint8_t* p) {
    return (p[0] & p[1] & p[2] & p[3] & 1) != 0;
}

} // namespace

std::string gwAckText(uint8_t ack) {
    switch (ack) {
    case GwAckOkay: return "okay";
    case GwAckBadCommand: return "bad command";
    case GwAckNoIndex: return "no index pulse (no diskette, or the motor is off)";
    case GwAckNoTrack0: return "track 0 not found";
    case GwAckFluxOverflow: return "flux overflow (the board could not send the flux fast enough)";
    case GwAckFluxUnderflow: return "flux underflow (the flux did not reach the board in time)";
    case GwAckWriteProtected: return "disk is write-protected";
    case GwAckNoUnit: return "no drive selected";
    case GwAckNoBus: return "no bus type set";
    case GwAckBadUnit: return "invalid drive number";
    case GwAckBadPin: return "invalid pin";
    case GwAckBadCylinder: return "invalid cylinder";
    case GwAckOutOfSram: return "out of SRAM";
    case GwAckOutOfFlash: return "out of flash";
    }
    return "unknown error " + std::to_string(ack);
}

std::string gwModelName(uint8_t model, uint8_t submodel) {
    static const char* const f1[] = {"F1", "F1 Plus", "F1 Plus (unbuffered)"};
    static const char* const v4[] = {"V4", "V4 Slim", "V4.1"};
    static const char* const f7[] = {"F7 v1",   "F7 Plus (v1)",     "F7 Lightning",
                                     "F7 v2",   "F7 Plus (v2)",     "F7 Lightning Plus",
                                     "F7 Slim", "F7 v3 Thunderbolt"};
    if (model == 1 && submodel < 3) return f1[submodel];
    if (model == 4 && submodel < 3) return v4[submodel];
    if (model == 7 && submodel < 8) return f7[submodel];
    return "model " + std::to_string(model) + "." + std::to_string(submodel);
}

void gwInfoPack(const GwInfo& info, uint8_t out[GwInfoBytes]) {
    for (size_t i = 0; i < GwInfoBytes; i++)
        out[i] = 0;
    out[0] = info.fwMajor;
    out[1] = info.fwMinor;
    out[2] = info.isMainFirmware;
    out[3] = info.maxCmd;
    put32(out + 4, info.sampleHz);
    out[8] = info.hwModel;
    out[9] = info.hwSubmodel;
    out[10] = info.usbSpeed;
    out[11] = info.mcuId;
    put16(out + 12, info.mcuMhz);
    put16(out + 14, info.mcuSramKb);
    put16(out + 16, info.usbBufKb);
}

GwInfo gwInfoUnpack(const uint8_t in[GwInfoBytes]) {
    GwInfo info;
    info.fwMajor = in[0];
    info.fwMinor = in[1];
    info.isMainFirmware = in[2];
    info.maxCmd = in[3];
    info.sampleHz = get32(in + 4);
    info.hwModel = in[8];
    info.hwSubmodel = in[9];
    info.usbSpeed = in[10];
    info.mcuId = in[11];
    info.mcuMhz = get16(in + 12);
    info.mcuSramKb = get16(in + 14);
    info.usbBufKb = get16(in + 16);
    return info;
}

void gwDelaysPack(const GwDelays& d, uint8_t out[GwDelaysBytes]) {
    const uint16_t v[8] = {d.selectUs,   d.stepUs,     d.settleMs,    d.motorMs,
                           d.watchdogMs, d.preWriteUs, d.postWriteUs, d.indexMaskUs};
    for (int i = 0; i < 8; i++)
        put16(out + 2 * i, v[i]);
}

GwDelays gwDelaysUnpack(const uint8_t in[GwDelaysBytes]) {
    GwDelays d;
    d.selectUs = get16(in);
    d.stepUs = get16(in + 2);
    d.settleMs = get16(in + 4);
    d.motorMs = get16(in + 6);
    d.watchdogMs = get16(in + 8);
    d.preWriteUs = get16(in + 10);
    d.postWriteUs = get16(in + 12);
    d.indexMaskUs = get16(in + 14);
    return d;
}

void gwPutN28(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(1 | value << 1));
    out.push_back(uint8_t(1 | value >> 6));
    out.push_back(uint8_t(1 | value >> 13));
    out.push_back(uint8_t(1 | value >> 20));
}

void gwPutOp(std::vector<uint8_t>& out, uint8_t op, uint32_t value) {
    out.push_back(0xFF);
    out.push_back(op);
    gwPutN28(out, value);
}

void gwPutInterval(std::vector<uint8_t>& out, uint32_t ticks) {
    if (ticks == 0) return;
    if (ticks < 250) {
        out.push_back(uint8_t(ticks));
        return;
    }
    uint32_t high = (ticks - 250) / 255;
    if (high < 5) {
        out.push_back(uint8_t(250 + high));
        out.push_back(uint8_t(1 + (ticks - 250) % 255));
        return;
    }
    // Longer: the cursor moves on by all but 249 ticks, and a one-byte 249 ends the interval.
    // A SPACE carries at most 28 bits, so a very long interval takes several.
    uint32_t space = ticks - 249;
    while (space > GwN28Max) {
        gwPutOp(out, GwFluxOpSpace, GwN28Max);
        space -= GwN28Max;
    }
    gwPutOp(out, GwFluxOpSpace, space);
    out.push_back(249);
}

void gwEncodeWrite(const std::vector<uint32_t>& ticks, uint32_t noFluxTicks, uint32_t astableTicks,
                   uint32_t dummyTicks, std::vector<uint8_t>& out) {
    auto put = [&](uint32_t t) {
        if (t > noFluxTicks) {
            // A long gap left to itself would read back as noise once the drive's gain rises;
            // a fast astable the read channel cannot follow reads back as no flux.
            uint32_t space = t;
            while (space > GwN28Max) {
                gwPutOp(out, GwFluxOpSpace, GwN28Max);
                space -= GwN28Max;
            }
            gwPutOp(out, GwFluxOpSpace, space);
            gwPutOp(out, GwFluxOpAstable, astableTicks);
        } else {
            gwPutInterval(out, t);
        }
    };
    for (uint32_t t : ticks)
        put(t);
    put(dummyTicks);
    out.push_back(0);
}

bool gwDecodeRead(const uint8_t* p, size_t size, GwFlux& flux, std::string& why) {
    flux = GwFlux();
    uint64_t last = 0;    // the last transition, ticks from the start of the stream
    uint64_t pending = 0; // space since it
    size_t i = 0;
    while (i < size) {
        uint8_t b = p[i];
        if (b == 0) {
            why = "a NUL inside the flux stream at byte " + std::to_string(i);
            return false;
        }
        if (b == 0xFF) {
            if (size - i < 6) {
                why = "the flux stream ends inside an opcode at byte " + std::to_string(i);
                return false;
            }
            uint8_t op = p[i + 1];
            if (!isN28(p + i + 2)) {
                why = "a malformed number in the flux stream at byte " + std::to_string(i);
                return false;
            }
            uint32_t value = getN28(p + i + 2);
            if (op == GwFluxOpIndex) {
                flux.index.push_back(last + pending + value);
            } else if (op == GwFluxOpSpace) {
                pending += value;
            } else {
                why = "opcode " + std::to_string(op) + " in a read flux stream at byte " +
                      std::to_string(i);
                return false;
            }
            i += 6;
            continue;
        }
        uint32_t value = b;
        if (b >= 250) {
            if (size - i < 2) {
                why = "the flux stream ends inside an interval";
                return false;
            }
            if (p[i + 1] == 0) {
                why = "a NUL inside the flux stream at byte " + std::to_string(i + 1);
                return false;
            }
            value = 250 + (b - 250) * 255 + p[i + 1] - 1;
            i += 2;
        } else {
            i += 1;
        }
        uint64_t interval = pending + value;
        if (interval > UINT32_MAX) {
            why = "a flux interval of more than 2^32 ticks";
            return false;
        }
        flux.ticks.push_back(uint32_t(interval));
        last += interval;
        pending = 0;
    }
    flux.totalTicks = last + pending;
    return true;
}

bool gwDecodeWrite(const uint8_t* p, size_t size, uint32_t minPulseTicks,
                   std::vector<uint64_t>& transitions, uint64_t& endTicks, std::string& why) {
    transitions.clear();
    uint64_t now = 0;     // the last transition laid down
    uint64_t pending = 0; // ticks since it not yet spent
    // Transitions in the order the board would emit them; the final one is held back, since
    // the write ends the moment the last interval is loaded.
    bool held = false;
    uint64_t heldAt = 0;
    auto emit = [&](uint64_t at) {
        if (held) transitions.push_back(heldAt);
        held = true;
        heldAt = at;
    };
    size_t i = 0;
    while (i < size) {
        uint8_t b = p[i];
        if (b == 0) {
            why = "a NUL inside the write stream";
            return false;
        }
        if (b == 0xFF) {
            if (size - i < 6) {
                why = "the write stream ends inside an opcode";
                return false;
            }
            uint8_t op = p[i + 1];
            if (!isN28(p + i + 2)) {
                why = "a malformed number in the write stream";
                return false;
            }
            uint32_t value = getN28(p + i + 2);
            i += 6;
            if (op == GwFluxOpSpace) {
                pending += value;
            } else if (op == GwFluxOpAstable) {
                if (value < minPulseTicks || value == 0) {
                    why = "an astable period of " + std::to_string(value) + " ticks";
                    return false;
                }
                while (pending >= value) {
                    now += value;
                    pending -= value;
                    emit(now);
                }
            } else {
                why = "opcode " + std::to_string(op) + " in a write stream";
                return false;
            }
            continue;
        }
        uint32_t value = b;
        if (b >= 250) {
            if (size - i < 2) {
                why = "the write stream ends inside an interval";
                return false;
            }
            value = 250 + (b - 250) * 255 + p[i + 1] - 1;
            i += 2;
        } else {
            i += 1;
        }
        pending += value;
        if (pending < minPulseTicks) continue; // too short for the drive: merged into the next
        now += pending;
        pending = 0;
        emit(now);
    }
    // The write gate drops as the held-back interval loads: at the last transition written.
    endTicks = transitions.empty() ? 0 : transitions.back();
    return true;
}
