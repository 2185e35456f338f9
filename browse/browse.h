// The directory browser's logic and the state it keeps between visits: the current path, the
// DOS drives there are and of what kind, the country's date and time formats, and the command
// list that the browser's command buttons, the post-copy and the post-format commands run.
#pragma once

#include "fdc/fdc.h"
#include "ui/controls.h"

#include <cstdint>

// Length-prefixed, up to 79 characters: "X:" for a root, "X:\DIR" below it.
extern uint8_t BrowserPath[80];
// The browser's path as it changes (cut to 79 characters).
void setBrowserPath(const uint8_t* path);

// The command list: five command lines, length-prefixed, up to 79 characters; the entry run
// after each copy and after each formatted diskette, 1-5, or 0 for none. Only the INI file
// sets the two slot numbers.
extern uint8_t CommandSlots[5][80];
// Command n (0-4) as the command assignment gives it, cut to 79 characters.
void setCommandSlot(int n, const uint8_t* command);
extern uint8_t PostCopySlot;
extern uint8_t PostFormatSlot;

// ---------------------------------------------------------------------------------------------
// The drives.

struct DriveListRecord {
    uint8_t drive;   // 1 = A:
    uint8_t kind;    // DriveKind...
    uint8_t text[3]; // length-prefixed "X:"
};
enum : uint8_t {
    DriveKind525 = 0,
    DriveKind35 = 2,
    DriveKindFixed = 4,
    DriveKindLocalUnknown = 6,
    DriveKindNetwork = 8,
    DriveKindCdRom = 10,
};
constexpr int DriveListMaximum = 16;
extern DriveListRecord DriveList[DriveListMaximum];
extern uint8_t DriveListCount;

// Every DOS drive from A: to Z: that exists, with its kind (IOCTL 440Dh, the CD-ROM check,
// IOCTL 4409h), at most DriveListMaximum.
void buildDriveList();
// The browser starts where the INI file left it if that directory still exists, else in the
// current directory: BrowserPath is made a full path without a trailing backslash. Returns the
// index in DriveList of its drive (0 when it is not listed).
uint8_t settleBrowserPath();

// ---------------------------------------------------------------------------------------------
// The national formats, from DOS's country information.

// Date order (0 month-day-year, 1 day-month-year, 2 year-month-day), 24-hour clock, separators.
extern uint8_t DateOrder;
extern uint8_t Clock24Hour;
extern uint8_t DateSeparator;
extern uint8_t TimeSeparator;

void readNationalFormats();

// ---------------------------------------------------------------------------------------------
// The listing: one entry a name, each in a DOS memory block of its own, linked in the order
// the list shows them.

// The browser's places in the data segment (BrowserScratchRegion): the DTA of the searches,
// two ASCIIZ paths, the INT 25h packet, a small buffer for image headers and trailers, and one
// sector of a drive.
constexpr uint16_t BrowserDtaOffset = BrowserScratchRegion.offset;
constexpr uint16_t BrowserPathOffset = BrowserScratchRegion.offset + 0x80;
constexpr uint16_t BrowserPath2Offset = BrowserScratchRegion.offset + 0x100;
constexpr uint16_t BrowserPacketOffset = BrowserScratchRegion.offset + 0x180;
constexpr uint16_t BrowserSmallBufferOffset = BrowserScratchRegion.offset + 0x190;
constexpr uint16_t BrowserSmallBufferBytes = 0x70;
constexpr uint16_t BrowserSectorOffset = BrowserScratchRegion.offset + 0x200;
constexpr uint16_t BrowserSectorBytes = 0x1000;

// The display line: 44 characters. Columns 1-8 the name, 10-12 the extension, 13-21 the size
// or "DIR", 24 on the date and time, 41-44 the attributes R A H S ("-" where clear).
constexpr int DisplayLineLength = 44;

struct BrowserEntry {
    ListEntry list; // the display line and the links, as the list walks them
    uint32_t size;
    uint16_t date, time; // DOS's stamp, what sort item 4 orders by
    uint16_t segment;    // the DOS block the entry lives in
    uint8_t attribute;
};
// What one entry asks of DOS. The toolkit's entry alone (its text and two links) takes 72
// bytes on this machine, so an entry is six paragraphs rather than four.
constexpr uint16_t BrowserEntryParagraphs = uint16_t((sizeof(BrowserEntry) + 15) / 16);

extern BrowserEntry* BrowserFirstEntry; // null when the list is empty
extern uint16_t BrowserEntryCount;      // entries in the list, the parent entry included
// The count the header shows: the entries without the parent entry "..".
extern uint16_t BrowserNamesCount;

// The sort group's items: 1 name, 2 extension, 3 size, 4 date and time, 5 directory order.
enum : uint8_t {
    SortByName = 1,
    SortByExtension = 2,
    SortBySize = 3,
    SortByDate = 4,
    SortUnsorted = 5,
};

// Gives every entry back to DOS, one block after the other.
void freeBrowserEntries();
// Lists BrowserPath: every name DOS finds (hidden, system and directories included) that
// matchesFilter lets through, then sorted unless sortItem is SortUnsorted. Sets
// ListSearchFailed when the search ended with a DOS error other than "no more files". False
// when DOS refused an entry's block: the listing stopped there and the entries so far stay.
bool listDirectory(const uint8_t* filter, uint8_t sortItem, bool descending);
// Directories pass unless named "."; a file when its name, with a "." put behind a name that
// has none, matches one of the comma-separated patterns of filter (length-prefixed), in any
// case, "?" standing for one character and "*" for any run. name is a C string.
bool matchesFilter(const char* name, uint8_t attribute, const uint8_t* filter);
// The 44 characters of an entry's line (length-prefixed into line, 45 bytes at least).
void buildDisplayLine(uint8_t* line, const char* name, uint8_t attribute, uint32_t size,
                      uint16_t date, uint16_t time);
// Bubble passes over the list; directories stay before files and ".." on top.
void sortEntries(uint8_t sortItem, bool descending);
// NAME.EXT of an entry from columns 1-8 and 10-12, length-prefixed (13 bytes).
void entryName(const BrowserEntry* entry, uint8_t* name);
bool isParentEntry(const BrowserEntry* entry);
inline bool isDirectoryEntry(const BrowserEntry* entry) {
    return entry->attribute & 0x10;
}
// The entry at index (0-based), or null.
BrowserEntry* browserEntryAt(uint16_t index);

// Texts: length-prefixed strings of up to 255 characters.
// The date in the country's order and separator, the year in two digits (fullYear: in full).
void dateText(uint8_t* out, uint16_t year, uint8_t month, uint8_t day, bool fullYear);
// The time in the country's clock: "HH:MM" or "hh:mma"/"hh:mmp".
void timeText(uint8_t* out, uint8_t hour, uint8_t minute);
// appendText and appendNumber are the base's (base/base.h).
