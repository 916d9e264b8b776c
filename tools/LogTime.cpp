// Date-time texts in the flight log's own form, by the civil-calendar arithmetic of whole days.
#include "LogTime.h"

#include <cstdio>

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
  // Years run from March here, so a leap day comes last and January and February belong to the
  // year before.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March: for 14 July m - 3 is 4, (153 * 4 + 2) / 5 is 122, and 13 more make 135.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::int64_t MsFromCivil(int y, unsigned m, unsigned d, int hh, int mm) {
  return DaysFromCivil(y, m, d) * kMsPerDay + hh * kMsPerHour + mm * kMsPerMinute;
}

std::string FormatTime(std::int64_t ms) {
  std::int64_t days = ms / kMsPerDay;
  std::int64_t rest = ms % kMsPerDay;
  // Division truncates towards zero, so -1 ms gives day 0 and rest -1; stepping back a day makes
  // it 1969-12-31 23:59:59.999.
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing. On the era's last day, 146096, this gives 145999 /
  // 365 = 399; without the last term it would be 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = static_cast<long long>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02d:%02d:%02d.%03d", year, month, day,
                static_cast<int>(rest / kMsPerHour), static_cast<int>(rest / kMsPerMinute % 60),
                static_cast<int>(rest / kMsPerSecond % 60), static_cast<int>(rest % 1000));
  return text;
}
