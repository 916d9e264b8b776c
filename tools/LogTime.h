// Date-time texts in the flight log's own form, "2019-07-14 18:03:22.123" (UTC, no time zone),
// from milliseconds since 1970-01-01.
#pragma once

#include <cstdint>
#include <string>

constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kMsPerMinute = 60 * kMsPerSecond;
constexpr std::int64_t kMsPerHour = 60 * kMsPerMinute;
constexpr std::int64_t kMsPerDay = 24 * kMsPerHour;

// The start of minute `hh`:`mm` of a proleptic Gregorian date.
std::int64_t MsFromCivil(int y, unsigned m, unsigned d, int hh, int mm);

std::string FormatTime(std::int64_t ms);
