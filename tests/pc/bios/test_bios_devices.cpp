// The keyboard buffer and INT 16h, the CMOS drive types with INT 13h 08h, and the speaker.
#include "pc/bios/bios.h"
#include "pc/console/console.h"
#include "pc/machine.h"

#include <gtest/gtest.h>

namespace {

struct Bios : ::testing::Test {
    void SetUp() override {
        Machine = MachineConfig();
        Machine.fixedClock = true;
        Machine.clockText = "1994-06-01T12:00:00";
        Host = HostHooks();
        ASSERT_TRUE(machinePowerOn());
    }
    void TearDown() override { Host = HostHooks(); }
};

// --- keyboard --------------------------------------------------------------------------------

Regs int16(uint8_t function, uint16_t cx = 0) {
    Regs r{};
    r.ah = function;
    r.cx = cx;
    pcInt(0x16, r);
    return r;
}

TEST_F(Bios, KeysComeOutInTheOrderTheyWentIn) {
    EXPECT_TRUE(int16(0x01).zero);
    EXPECT_TRUE(keyboardPress(0x1E, 'a'));
    EXPECT_TRUE(keyboardPress(0x48, 0)); // cursor up: no character
    EXPECT_EQ(int16(0x05, 0x011B).al, 0); // Esc put in by a program
    EXPECT_EQ(keyboardPending(), 3);
    Regs peek = int16(0x01);
    EXPECT_FALSE(peek.zero);
    EXPECT_EQ(peek.ax, 0x1E61);
    EXPECT_EQ(keyboardPending(), 3); // looking takes nothing
    EXPECT_EQ(int16(0x00).ax, 0x1E61);
    EXPECT_EQ(int16(0x00).ax, 0x4800);
    EXPECT_EQ(int16(0x00).ax, 0x011B);
    EXPECT_TRUE(int16(0x01).zero);
    EXPECT_EQ(keyboardPending(), 0);
}

TEST_F(Bios, TheBufferWrapsAndHoldsFifteenKeys) {
    // Go round the ring several times: head and tail stay inside 001Eh-003Dh.
    for (int i = 0; i < 40; i++) {
        ASSERT_TRUE(keyboardPress(uint8_t(i), uint8_t('A' + i % 26)));
        ASSERT_TRUE(keyboardPress(uint8_t(i + 1), uint8_t('a' + i % 26)));
        EXPECT_EQ(int16(0x00).ax, uint16_t(i << 8 | ('A' + i % 26)));
        EXPECT_EQ(int16(0x00).ax, uint16_t((i + 1) << 8 | ('a' + i % 26)));
        uint16_t head = pcRead16(0x40, 0x1A), tail = pcRead16(0x40, 0x1C);
        ASSERT_GE(head, 0x1E);
        ASSERT_LT(head, 0x3E);
        ASSERT_EQ(head, tail);
    }
    for (int i = 0; i < 15; i++) ASSERT_TRUE(keyboardPress(0x10, uint8_t('0' + i))) << i;
    EXPECT_FALSE(keyboardPress(0x39, ' '));
    EXPECT_EQ(int16(0x05, 0x3920).al, 1);
    EXPECT_EQ(keyboardPending(), 15);
    // The lost keys did not overwrite any that waited.
    for (int i = 0; i < 15; i++) ASSERT_EQ(int16(0x00).al, '0' + i);
    EXPECT_EQ(int16(0x05, 0x3920).al, 0);
}

int PollsUntilKey = 0;
void typeLater() {
    if (--PollsUntilKey == 0) keyboardPress(0x1C, 13);
}

TEST_F(Bios, WaitingForAKeyPollsTheMachineUntilOneComes) {
    PollsUntilKey = 50;
    Host.poll = typeLater;
    uint64_t t0 = pcNow();
    Regs r = int16(0x00);
    EXPECT_EQ(r.ax, 0x1C0D);
    EXPECT_EQ(PollsUntilKey, 0);
    EXPECT_GT(pcNow(), t0); // time went on while it waited
}

// --- CMOS and INT 13h 08h ----------------------------------------------------------------------

uint8_t cmos(uint8_t reg) {
    pcOut8(0x70, reg);
    return pcIn8(0x71);
}

TEST_F(Bios, DriveTypesReachCmosAndTheDiskParameters) {
    struct Case {
        DriveKind kind;
        uint8_t type, maxCylinder, maxSector;
    } cases[] = {
        {Drive360K, 1, 39, 9},   {Drive1200K, 2, 79, 15}, {Drive720K, 3, 79, 9},
        {Drive1440K, 4, 79, 18}, {Drive2880K, 5, 79, 36},
    };
    for (const Case& a : cases)
        for (DriveKind b : {DriveNone, Drive720K}) {
            Machine = MachineConfig();
            Machine.driveKind[0] = a.kind;
            Machine.driveKind[1] = b;
            ASSERT_TRUE(machinePowerOn());
            uint8_t typeB = b == DriveNone ? 0 : 3;
            EXPECT_EQ(cmos(0x10), a.type << 4 | typeB);
            Regs r{};
            r.ah = 0x08;
            r.dl = 0;
            pcInt(0x13, r);
            EXPECT_FALSE(r.carry);
            EXPECT_EQ(r.ah, 0);
            EXPECT_EQ(r.bl, a.type);
            EXPECT_EQ(r.ch, a.maxCylinder);
            EXPECT_EQ(r.cl, a.maxSector);
            EXPECT_EQ(r.dh, 1);
            EXPECT_EQ(r.dl, b == DriveNone ? 1 : 2);
            // ES:DI: the parameter table of that type, its sectors per track at offset 4.
            EXPECT_EQ(pcRead8(r.es, uint16_t(r.di + 4)), a.maxSector);
            Regs q{};
            q.ah = 0x08;
            q.dl = 1;
            pcInt(0x13, q);
            EXPECT_FALSE(q.carry);
            EXPECT_EQ(q.bl, typeB);
            EXPECT_EQ(q.cl, b == DriveNone ? 0 : 9);
            // The equipment word agrees on the number of drives.
            uint8_t equipment = *biosData(0x10);
            EXPECT_EQ(equipment & 1, 1);
            EXPECT_EQ(equipment >> 6, b == DriveNone ? 0 : 1);
        }
}

TEST_F(Bios, NoDrivesAndOtherDriveNumbers) {
    Machine = MachineConfig();
    Machine.driveKind[0] = Machine.driveKind[1] = DriveNone;
    ASSERT_TRUE(machinePowerOn());
    EXPECT_EQ(cmos(0x10), 0);
    Regs r{};
    r.ah = 0x08;
    r.dl = 0;
    pcInt(0x13, r);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.bl, 0);
    EXPECT_EQ(r.dl, 0);
    Regs hard{};
    hard.ah = 0x08;
    hard.dl = 0x80;
    pcInt(0x13, hard);
    EXPECT_TRUE(hard.carry);
    Regs reset{};
    reset.ah = 0x00;
    reset.dl = 0;
    reset.carry = true;
    pcInt(0x13, reset);
    EXPECT_FALSE(reset.carry);
    EXPECT_EQ(reset.ah, 0);
}

TEST_F(Bios, TheClockChipRunsFromTheFixedTime) {
    EXPECT_EQ(cmos(0x09), 0x94);
    EXPECT_EQ(cmos(0x32), 0x19);
    EXPECT_EQ(cmos(0x08), 0x06);
    EXPECT_EQ(cmos(0x07), 0x01);
    EXPECT_EQ(cmos(0x06), 4); // 1 June 1994 was a Wednesday
    EXPECT_EQ(cmos(0x04), 0x12);
    pcAdvanceTo(pcNow() + 12ull * 3600 * 1000000000ull + 61ull * 1000000000ull);
    EXPECT_EQ(cmos(0x07), 0x02); // past midnight
    EXPECT_EQ(cmos(0x04), 0x00);
    EXPECT_EQ(cmos(0x02), 0x01);
    EXPECT_EQ(cmos(0x00), 0x01);
    // The checksum covers 10h-2Dh.
    uint16_t sum = 0;
    for (int reg = 0x10; reg <= 0x2D; reg++) sum = uint16_t(sum + cmos(uint8_t(reg)));
    EXPECT_EQ(cmos(0x2E) << 8 | cmos(0x2F), sum);
}

// --- speaker ---------------------------------------------------------------------------------

// The beep as the program gives it: gate and speaker bits, counter 2 in mode 3, the divisor
// low byte first, a wait, then both bits cleared.
void beep(uint16_t divisor, uint32_t micros) {
    uint8_t port = pcIn8(0x61);
    if ((port & 3) == 0) {
        pcOut8(0x61, port | 3);
        pcOut8(0x43, 0xB6);
    }
    pcOut8(0x42, uint8_t(divisor));
    pcOut8(0x42, uint8_t(divisor >> 8));
    Regs r{};
    r.ah = 0x86;
    r.cx = uint16_t(micros >> 16);
    r.dx = uint16_t(micros);
    pcInt(0x15, r);
    pcOut8(0x61, pcIn8(0x61) & 0xFC);
}

TEST_F(Bios, ABeepIsRecordedWithItsPitchAndTimes) {
    speakerClearTones();
    uint64_t t0 = pcNow();
    beep(0x0F89, 150000);
    uint64_t t1 = pcNow();
    ASSERT_EQ(speakerToneCount(), 1);
    const SpeakerTone& tone = speakerTone(0);
    EXPECT_EQ(tone.frequencyHz, 1193182u / 3977);
    EXPECT_EQ(tone.frequencyHz, 300u);
    EXPECT_GT(tone.start, t0);
    EXPECT_LE(tone.end, t1);
    EXPECT_GE(tone.end - tone.start, 150'000'000ull);
    EXPECT_LE(tone.end - tone.start, 150'000'000ull + 1'000'000ull + 20'000ull);
}

TEST_F(Bios, BeepsInARowAreOneToneEach) {
    speakerClearTones();
    beep(0x0F89, 150000);
    pcCharge(1'000'000);
    // The second beep opens the gate on the counter still set from the first before it
    // reprograms it: that moment of the old wave is too short to be a tone.
    beep(0x0F89 / 2, 150000);
    ASSERT_EQ(speakerToneCount(), 2);
    EXPECT_EQ(speakerTone(0).frequencyHz, 300u);
    EXPECT_EQ(speakerTone(1).frequencyHz, 1193182u / (0x0F89 / 2));
    EXPECT_GE(speakerTone(1).start, speakerTone(0).end + 1'000'000);
}

TEST_F(Bios, ANewDivisorWhileSoundingStartsANewTone) {
    speakerClearTones();
    pcOut8(0x61, 0x03);
    pcOut8(0x43, 0xB6);
    pcOut8(0x42, uint8_t(1193));
    pcOut8(0x42, uint8_t(1193 >> 8));
    pcAdvanceTo(pcNow() + 10'000'000);
    // The bits are already set: the mode is left alone, only the divisor changes.
    beep(2386, 20000);
    ASSERT_EQ(speakerToneCount(), 2);
    EXPECT_EQ(speakerTone(0).frequencyHz, 1000u);
    EXPECT_EQ(speakerTone(1).frequencyHz, 500u);
    EXPECT_EQ(speakerTone(0).end, speakerTone(1).start);
    EXPECT_NE(speakerTone(1).end, UINT64_MAX);
    // Gate or speaker bit alone sounds nothing.
    pcOut8(0x61, 0x01);
    pcOut8(0x61, 0x02);
    EXPECT_EQ(speakerToneCount(), 2);
    // Counter 2's output shows in bit 5 while the gate is open: it changes as the wave runs.
    pcOut8(0x61, 0x01);
    bool seenHigh = false, seenLow = false;
    for (int i = 0; i < 4000; i++) {
        if (pcIn8(0x61) & 0x20) seenHigh = true;
        else seenLow = true;
    }
    EXPECT_TRUE(seenHigh && seenLow);
}

TEST_F(Bios, ToneListKeepsTheLast256) {
    speakerClearTones();
    pcOut8(0x43, 0xB6);
    pcOut8(0x42, 0x00);
    pcOut8(0x42, 0x10);
    for (int i = 0; i < 300; i++) {
        pcOut8(0x61, 0x03);
        pcCharge(5'000'000);
        pcOut8(0x61, 0x00);
    }
    EXPECT_EQ(speakerToneCount(), 256);
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(speakerTone(i).frequencyHz, 1193182u / 0x1000);
        if (i) {
            EXPECT_GT(speakerTone(i).start, speakerTone(i - 1).end);
        }
    }
}

} // namespace
