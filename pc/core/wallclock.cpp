// The machine's date and time: the local civil time at power-on, from the fixed --clock or the
// host's clock, read once so that the CMOS clock, DOS and the image files all agree; from then
// on it moves with the machine's clock.
#include "pc/core/core.h"

#include <cstdio>
#include <ctime>

static int64_t StartSeconds = 0;

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

void civilFromDays(int64_t z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int(yy + (m <= 2));
}

void wallClockPowerOn() {
    int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    if (Machine.fixedClock) {
        if (sscanf(Machine.clockText.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour,
                   &minute, &second) != 6)
            machineSetError("the fixed date and time must read YYYY-MM-DDTHH:MM:SS");
    } else {
        time_t now = time(nullptr);
        struct tm local;
        if (localtime_r(&now, &local)) {
            year = local.tm_year + 1900;
            month = local.tm_mon + 1;
            day = local.tm_mday;
            hour = local.tm_hour;
            minute = local.tm_min;
            second = local.tm_sec;
        }
    }
    StartSeconds = daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 +
                   minute * 60 + second;
}

int64_t machineStartSeconds() { return StartSeconds; }
