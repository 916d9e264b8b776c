// Where the sample log's receiver ran: four made-up locations, one of them far the most used.
#pragma once

#include <cstddef>

struct Location {
  const char* name;
  double latitude;
  double longitude;
  double altitude;
  double kmPerDegreeLon;  // 111.32 km * cos(latitude), fixed here to keep the output libm-free
  int weight;
};

inline constexpr Location kLocations[] = {
    {"Home", 51.47749999999999, -0.46138888888888885, 25.0, 69.3325359267277, 70},
    {"O'Hare Park", 41.97860312500001, -87.90480138888889, 201.0, 82.7546933001981, 10},
    {"Zürich Süd", 47.45821472222222, 8.548117083333334, 432.0, 75.26653750030809, 12},
    {"Flugplatz Müllheim", 47.82345833333333, 7.628011944444445, 236.5, 74.74216593181912, 8},
};
constexpr std::size_t kLocationCount = sizeof kLocations / sizeof kLocations[0];
constexpr double kKmPerDegreeLat = 111.32;
