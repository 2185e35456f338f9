// Drive types, the rate a diskette reads at, and the rate a target is written at.
#include "driver_util.h"

#include "pc/machine.h"

#include <gtest/gtest.h>

namespace {

// The rate codes written to the CCR, in order.
std::vector<uint8_t> ratesWritten() {
    std::vector<uint8_t> out;
    for (const drv::PortAccess& a : drv::Trace)
        if (a.port == 0x3F7 && a.write) out.push_back(a.value);
    return out;
}

TEST(DriveProbe, TheBiosTypesBecomeDriveTypes) {
    struct Case {
        DriveKind a, b;
        uint8_t typeA, typeB;
    };
    for (Case k : {Case{Drive1440K, DriveNone, 6, 0}, Case{Drive1200K, Drive720K, 5, 4},
                   Case{Drive360K, Drive2880K, 3, 7}}) {
        ASSERT_TRUE(fdct::powerOn(k.a, k.b));
        DriveTypeTable[0] = DriveTypeTable[1] = 0xEE;
        DriveTypeTable[2] = 0;
        probeDriveTypes();
        EXPECT_EQ(DriveTypeTable[0], k.typeA) << k.a;
        EXPECT_EQ(DriveTypeTable[1], k.typeB) << k.b;
        EXPECT_EQ(DriveTypeTable[2], DriveTypeImage);
    }
}

TEST(Detect, TheRateIsFoundByTryingDownFromTheDrivesHighest) {
    struct Case {
        const char* what;
        DriveKind kind;
        Diskette* (*make)();
        std::vector<uint8_t> tried;
    };
    const Case cases[] = {
        {"720 KB in 1.44 MB", Drive1440K, fdct::make720, {0x03, 0x00, 0x01, 0x02}},
        {"1.44 MB in 1.44 MB", Drive1440K, fdct::make144, {0x03, 0x00}},
        {"360 KB in 1.2 MB", Drive1200K, fdct::make360, {0x00, 0x01}},
        {"720 KB in 720 KB", Drive720K, fdct::make720, {0x01, 0x02}},
        {"2.88 MB in 2.88 MB", Drive2880K, fdct::make288, {0x03}},
        {"1.44 MB in 2.88 MB", Drive2880K, fdct::make144, {0x03, 0x00}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Diskette* d = k.make();
        if (k.kind == Drive1200K) d->wideTracks = true;
        ASSERT_TRUE(drv::machine(k.kind, d)) << machineError();
        probeDriveTypes();
        FdcRate = k.tried[0];
        ASSERT_TRUE(fdcResetUntilAnswered());
        restorePosition(0, 0, 500);
        drv::clearTrace();
        detectMediumRate(0);
        EXPECT_EQ(FdcStatus, FdcOk);
        EXPECT_EQ(ratesWritten(), k.tried);
        EXPECT_EQ(FdcRate, k.tried.back());
        EXPECT_TRUE(drv::holds(0, 0, 1, 9)) << "the boot sector is in the buffer";
    }
}

TEST(Detect, AnEmptyDriveIsTriedAtOneRateOnly) {
    ASSERT_TRUE(drv::machine(Drive1440K, nullptr)) << machineError();
    probeDriveTypes();
    ASSERT_TRUE(fdcResetUntilAnswered());
    restorePosition(0, 0, 500);
    drv::clearTrace();
    detectMediumRate(0);
    EXPECT_EQ(FdcStatus, FdcTimeOut);
    EXPECT_EQ(ratesWritten(), std::vector<uint8_t>{0x03});
}

TEST(TargetRate, TheMediaByteAndTheDriveChooseTheRate) {
    struct Case {
        uint8_t media, nominal, driveType, rate;
    };
    const Case cases[] = {
        {0xF0, 36, 7, 0x03}, {0xF0, 18, 6, 0x00}, {0xF9, 15, 5, 0x00}, {0xF9, 9, 5, 0x01},
        {0xF9, 9, 6, 0x02},  {0xFB, 9, 5, 0x02},  {0xFB, 9, 6, 0x01},  {0xFD, 9, 5, 0x01},
        {0xFD, 9, 3, 0x02},  {0xFF, 8, 5, 0x01},  {0xFF, 8, 4, 0x02},  {0xF8, 9, 6, 0xAA},
    };
    for (const Case& k : cases) {
        FormatParams.mediaByte = k.media;
        nominalSectorsPerTrack = k.nominal;
        DriveTypeTable[1] = k.driveType;
        FdcRate = 0xAA;
        EXPECT_EQ(targetDataRate(1), k.rate)
            << std::hex << int(k.media) << " " << int(k.nominal) << " " << int(k.driveType);
    }
}

} // namespace

namespace {

TEST(InsertedDisk, TheProbeSaysWhatItFoundInTheDrive) {
    struct Case {
        const char* what;
        Diskette* (*make)();
        bool answered, readable;
    };
    const Case cases[] = {
        {"no diskette", [] { return (Diskette*)nullptr; }, false, false},
        {"a blank diskette", [] { return new Diskette; }, true, false},
        {"a formatted 1.44 MB diskette", fdct::make144, true, true},
    };
    for (const Case& k : cases) {
        for (uint8_t role : {0, 1}) {
            SCOPED_TRACE(std::string(k.what) + (role ? " as target" : " as source"));
            ASSERT_TRUE(drv::machine(Drive1440K, k.make()));
            probeDriveTypes();
            FormatParams = MediaRecord{0xF0, 1, 9, 224};
            nominalSectorsPerTrack = 18;
            SourceRate = TargetRate = 0xEE;
            DiskProbe found = probeInsertedDisk(role, 0, role == 1);
            EXPECT_EQ(found.answered, k.answered);
            EXPECT_EQ(found.readable, k.readable);
            EXPECT_FALSE(found.holdsFiles) << "the test pattern has no directory";
            if (k.readable) {
                EXPECT_EQ(role ? TargetRate : SourceRate, FdcRate500K);
            }
        }
    }
}

} // namespace
