// The browser's listing: DOS's names of one directory through the filter, each entry in a DOS
// memory block of its own, the display line in the country's formats, and the sort.
#include "browse/browse.h"

#include <cstring>

BrowserEntry* BrowserFirstEntry = nullptr;
uint16_t BrowserEntryCount = 0;
uint16_t BrowserNamesCount = 0;

// --- texts ------------------------------------------------------------------------------------

static void appendTwoDigits(uint8_t* out, unsigned value) {
    char s[3] = {char('0' + value / 10 % 10), char('0' + value % 10), 0};
    appendText(out, s);
}

void dateText(uint8_t* out, uint16_t year, uint8_t month, uint8_t day, bool fullYear) {
    out[0] = 0;
    uint8_t parts[3][8];
    parts[0][0] = parts[1][0] = parts[2][0] = 0;
    appendTwoDigits(parts[0], day);
    appendTwoDigits(parts[1], month);
    if (fullYear)
        appendNumber(parts[2], year);
    else
        appendTwoDigits(parts[2], year % 100);
    // 0 month-day-year, 1 day-month-year, 2 year-month-day; any other order reads as 1
    static const uint8_t Orders[3][3] = {{1, 0, 2}, {0, 1, 2}, {2, 1, 0}};
    const uint8_t* order = Orders[DateOrder <= 2 ? DateOrder : 1];
    uint8_t separator[2] = {1, DateSeparator};
    for (int i = 0; i < 3; i++) {
        if (i) appendText(out, separator);
        appendText(out, parts[order[i]]);
    }
}

void timeText(uint8_t* out, uint8_t hour, uint8_t minute) {
    out[0] = 0;
    uint8_t separator[2] = {1, TimeSeparator};
    if (Clock24Hour) {
        appendTwoDigits(out, hour);
    } else {
        unsigned h = hour % 12;
        appendTwoDigits(out, h == 0 ? 12 : h);
    }
    appendText(out, separator);
    appendTwoDigits(out, minute);
    if (!Clock24Hour) appendText(out, hour < 12 ? "a" : "p");
}

// --- the display line -------------------------------------------------------------------------

void buildDisplayLine(uint8_t* line, const char* name, uint8_t attribute, uint32_t size,
                      uint16_t date, uint16_t time) {
    char* c = reinterpret_cast<char*>(line + 1); // c[0] is column 1
    memset(c, ' ', 40);
    memcpy(c + 40, "----", 4);
    line[0] = DisplayLineLength;

    if (strcmp(name, "..") == 0) {
        c[0] = c[1] = '.';
    } else {
        const char* dot = strchr(name, '.');
        size_t base = dot ? size_t(dot - name) : strlen(name);
        memcpy(c, name, base > 8 ? 8 : base);
        if (dot) {
            size_t ext = strlen(dot + 1);
            memcpy(c + 9, dot + 1, ext > 3 ? 3 : ext);
        }
    }

    if (attribute & 0x10) {
        memcpy(c + 18, "DIR", 3);
    } else {
        // Nine columns hold sizes below a thousand million; a larger file shows in kilobytes.
        uint8_t digits[16] = {0};
        if (size > 999999999u) {
            appendNumber(digits, size / 1024);
            appendText(digits, "K");
        } else {
            appendNumber(digits, size);
        }
        int n = digits[0] > 9 ? 9 : digits[0];
        memcpy(c + 21 - n, digits + 1 + digits[0] - n, size_t(n));
    }

    uint8_t text[16];
    dateText(text, uint16_t(1980 + (date >> 9)), uint8_t((date >> 5) & 15), uint8_t(date & 31),
             false);
    memcpy(c + 23, text + 1, text[0] > 8 ? 8 : text[0]);
    timeText(text, uint8_t(time >> 11), uint8_t((time >> 5) & 63));
    memcpy(c + 33, text + 1, text[0] > 6 ? 6 : text[0]);

    static const struct {
        uint8_t bit;
        char letter;
    } Flags[4] = {{0x01, 'R'}, {0x20, 'A'}, {0x02, 'H'}, {0x04, 'S'}};
    for (int i = 0; i < 4; i++)
        if (attribute & Flags[i].bit) c[40 + i] = Flags[i].letter;
}

// --- the filter -------------------------------------------------------------------------------

// "*" any run, "?" one character, everything else itself, in any case; backtracks to the last
// "*" on a mismatch.
static bool matchPattern(const uint8_t* p, int pn, const char* name, int nn) {
    int pi = 0, ni = 0, starP = -1, starN = 0;
    while (ni < nn) {
        if (pi < pn && p[pi] == '*') {
            starP = pi++;
            starN = ni;
        } else if (pi < pn && (p[pi] == '?' || upperCase(p[pi]) == upperCase(uint8_t(name[ni])))) {
            pi++;
            ni++;
        } else if (starP >= 0) {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < pn && p[pi] == '*')
        pi++;
    return pi == pn;
}

bool matchesFilter(const char* name, uint8_t attribute, const uint8_t* filter) {
    if (strspn(name, ".") == strlen(name)) {
        // "." never passes; ".." is the way up and passes as the directory it is
        return strcmp(name, "..") == 0 && (attribute & 0x10);
    }
    if (attribute & 0x10) return true;
    char withDot[16];
    size_t n = strlen(name);
    if (n > 13) n = 13;
    memcpy(withDot, name, n);
    if (!memchr(withDot, '.', n)) withDot[n++] = '.';
    const uint8_t* f = filter + 1;
    int length = filter[0];
    int start = 0;
    while (start <= length) {
        int end = start;
        while (end < length && f[end] != ',')
            end++;
        // blanks round a pattern are the user's spacing, not part of a name
        int a = start, b = end;
        while (a < b && f[a] == ' ')
            a++;
        while (b > a && f[b - 1] == ' ')
            b--;
        if (b > a && matchPattern(f + a, b - a, withDot, int(n))) return true;
        start = end + 1;
    }
    return false;
}

// --- the list ---------------------------------------------------------------------------------

void freeBrowserEntries() {
    BrowserEntry* e = BrowserFirstEntry;
    while (e) {
        BrowserEntry* next = reinterpret_cast<BrowserEntry*>(e->list.next);
        Regs r{};
        r.ah = 0x49;
        r.es = e->segment;
        pcInt(0x21, r);
        e = next;
    }
    BrowserFirstEntry = nullptr;
    BrowserEntryCount = 0;
    BrowserNamesCount = 0;
}

bool isParentEntry(const BrowserEntry* entry) {
    return entry->list.text[0] >= 2 && entry->list.text[1] == '.' && entry->list.text[2] == '.';
}

BrowserEntry* browserEntryAt(uint16_t index) {
    BrowserEntry* e = BrowserFirstEntry;
    while (e && index--)
        e = reinterpret_cast<BrowserEntry*>(e->list.next);
    return e;
}

void entryName(const BrowserEntry* entry, uint8_t* name) {
    const uint8_t* c = entry->list.text + 1;
    name[0] = 0;
    for (int i = 0; i < 8 && c[i] != ' '; i++)
        name[1 + name[0]++] = c[i];
    if (isParentEntry(entry)) return;
    name[1 + name[0]++] = '.';
    for (int i = 9; i < 12 && c[i] != ' '; i++)
        name[1 + name[0]++] = c[i];
    if (name[name[0]] == '.') name[0]--;
}

static void putPath(uint16_t offset, const uint8_t* path, const char* tail) {
    char* p = reinterpret_cast<char*>(pcMemory(ProgramDataSegment, offset));
    int n = path[0] > 79 ? 79 : path[0];
    memcpy(p, path + 1, size_t(n));
    p[n] = 0;
    strcat(p, tail);
}

bool listDirectory(const uint8_t* filter, uint8_t sortItem, bool descending) {
    freeBrowserEntries();
    setListSearchFailed(false);

    Regs r{};
    r.ah = 0x1A;
    r.ds = ProgramDataSegment;
    r.dx = BrowserDtaOffset;
    pcInt(0x21, r);
    putPath(BrowserPathOffset, BrowserPath, "\\*.*");

    const uint8_t* dta = pcMemory(ProgramDataSegment, BrowserDtaOffset);
    BrowserEntry* last = nullptr;
    bool complete = true;
    r = Regs{};
    r.ah = 0x4E;
    r.cx = 0x37; // read-only, hidden, system, directory, archive
    r.ds = ProgramDataSegment;
    r.dx = BrowserPathOffset;
    pcInt(0x21, r);
    while (!r.carry) {
        char name[14];
        memcpy(name, dta + 0x1E, 13);
        name[13] = 0;
        uint8_t attribute = dta[0x15];
        if (matchesFilter(name, attribute, filter)) {
            Regs a{};
            a.ah = 0x48;
            a.bx = BrowserEntryParagraphs;
            pcInt(0x21, a);
            if (a.carry) {
                complete = false;
                break;
            }
            BrowserEntry* e = reinterpret_cast<BrowserEntry*>(pcMemory(a.ax, 0));
            memset(e, 0, sizeof *e);
            e->segment = a.ax;
            e->attribute = attribute;
            e->time = uint16_t(dta[0x16] | dta[0x17] << 8);
            e->date = uint16_t(dta[0x18] | dta[0x19] << 8);
            e->size =
                uint32_t(dta[0x1A] | dta[0x1B] << 8 | dta[0x1C] << 16 | uint32_t(dta[0x1D]) << 24);
            buildDisplayLine(e->list.text, name, attribute, e->size, e->date, e->time);
            e->list.previous = last ? &last->list : nullptr;
            if (last)
                last->list.next = &e->list;
            else
                BrowserFirstEntry = e;
            last = e;
            BrowserEntryCount++;
            if (!isParentEntry(e)) BrowserNamesCount++;
        }
        r = Regs{};
        r.ah = 0x4F;
        pcInt(0x21, r);
    }
    if (complete && r.ax != 0 && r.ax != 0x12) setListSearchFailed(true);

    if (sortItem != SortUnsorted) sortEntries(sortItem, descending);
    return complete;
}

// --- the sort ---------------------------------------------------------------------------------

// Negative, zero or positive as a comes before, with or after b by the key.
static int compareByKey(const BrowserEntry* a, const BrowserEntry* b, uint8_t key) {
    auto text = [](const BrowserEntry* e, int from, int n, const BrowserEntry* other) {
        return memcmp(e->list.text + 1 + from, other->list.text + 1 + from, size_t(n));
    };
    switch (key) {
    case SortByName: return text(a, 0, 8, b);
    case SortByExtension: return text(a, 9, 3, b);
    case SortBySize: return a->size < b->size ? -1 : a->size > b->size ? 1 : 0;
    case SortByDate: {
        uint32_t x = uint32_t(a->date) << 16 | a->time, y = uint32_t(b->date) << 16 | b->time;
        return x < y ? -1 : x > y ? 1 : 0;
    }
    default: return 0;
    }
}

static bool outOfOrder(const BrowserEntry* a, const BrowserEntry* b, uint8_t key, bool descending) {
    if (isParentEntry(a) || isParentEntry(b)) return false;
    bool dirA = isDirectoryEntry(a), dirB = isDirectoryEntry(b);
    if (dirA != dirB) return dirB; // directories before files, whatever the key
    int c = compareByKey(a, b, key);
    return descending ? c < 0 : c > 0;
}

// Exchanges what two entries show and hold; their blocks and links stay where they are.
static void exchange(BrowserEntry* a, BrowserEntry* b) {
    BrowserEntry t = *a;
    memcpy(a->list.text, b->list.text, sizeof a->list.text);
    memcpy(b->list.text, t.list.text, sizeof t.list.text);
    a->size = b->size, b->size = t.size;
    a->date = b->date, b->date = t.date;
    a->time = b->time, b->time = t.time;
    a->attribute = b->attribute, b->attribute = t.attribute;
}

void sortEntries(uint8_t sortItem, bool descending) {
    if (sortItem < SortByName || sortItem > SortByDate) return;
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (BrowserEntry* a = BrowserFirstEntry; a && a->list.next;
             a = reinterpret_cast<BrowserEntry*>(a->list.next)) {
            BrowserEntry* b = reinterpret_cast<BrowserEntry*>(a->list.next);
            if (outOfOrder(a, b, sortItem, descending)) {
                exchange(a, b);
                exchanged = true;
            }
        }
    }
}
