// The boot sector the formatter writes: the template with its boot code (assembled from
// bootcode.asm into BootSectorTemplate), the two messages, and the parameter block's geometry.
#include "disk/disk.h"

#include <cstring>

const char FileSystemTypeFat12[8] = {'F', 'A', 'T', '1', '2', ' ', ' ', ' '};
const char LayoutMarker[8] = {'P', 'C', 'B', 'A', 'C', 'K', 'U', 'P'};

// The length byte, then both messages. The literal's own terminating zero is the second
// message's 00h, at boot sector offset 12Fh.
const uint8_t BootMessageBlock[1 + BootMessageBlockLength] =
    "\x85"
    "\r\nNon-system-disk formatted with FLOXBERG 2.0. Booting from harddisk.\r\n\0"
    "\r\nHarddiskboot failed. Insert system disk and press a key.\r\n";
static_assert(BootMessageBlockLength == 0x85);
static_assert(sizeof BootMessageBlock == 1 + 0x12F - 0xAB + 1);

void placeBootSectorTemplate(uint8_t* sector) {
    memcpy(sector, BootSectorTemplate, BootSectorTemplateSize);
    memcpy(sector + BootMessages, BootMessageBlock + 1, BootMessageBlock[0]);
    sector[BootSignature] = 0x55;
    sector[BootSignature + 1] = 0xAA;
}

void storeBootParameters(uint8_t* sector, uint8_t sectorsPerTrack, uint8_t cylinders) {
    uint16_t totalSectors = uint16_t(sectorsPerTrack * cylinders * 2);
    sector[BootSectorsPerCluster] = FormatParams.sectorsPerCluster;
    sector[BootRootEntries] = uint8_t(FormatParams.rootEntries);
    sector[BootRootEntries + 1] = uint8_t(FormatParams.rootEntries >> 8);
    sector[BootTotalSectors] = uint8_t(totalSectors);
    sector[BootTotalSectors + 1] = uint8_t(totalSectors >> 8);
    sector[BootMediaByte] = FormatParams.mediaByte;
    sector[BootSectorsPerFat] = FormatParams.sectorsPerFat;
    sector[BootSectorsPerTrack] = sectorsPerTrack;
    sector[BootHeads] = 2;
}
