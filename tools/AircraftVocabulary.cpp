// The aircraft side of the sample log's made-up vocabulary: countries and their registration
// patterns, models, operators, and the draws made from them.
#include "AircraftVocabulary.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

namespace {

// Keeps fixed tables of countries, models, operators, notes and tags, and either draws from them
// with the caller's Rng or looks entries up by name or type code. Results are pointers and
// references into static arrays, so they stay valid for the whole run and must not be freed.
// Countries and models also carry a pattern, which FromPattern turns into concrete text with
// further draws. The same Rng state gives the same results only while the tables keep their order
// and length. The first country, model and airline double as the fallback of a failed lookup.
const Country kCountries[] = {
    {"United Kingdom", "G-@@@@", 20}, {"Germany", "D-@@@@", 14},     {"France", "F-@@@@", 8},
    {"United States", "N!##@@", 5},   {"United States", "N!###", 4}, {"United States", "N!###@", 3},
    {"Ireland", "EI-@@@", 6},         {"Netherlands", "PH-@@@", 5},  {"Switzerland", "HB-@@@", 4},
    {"Austria", "OE-@@@", 3},         {"Sweden", "SE-@@@", 2},       {"Denmark", "OY-@@@", 2},
    {"Spain", "EC-@@@", 4},           {"Italy", "I-@@@@", 4},        {"Canada", "C-@@@@", 2},
    {"Australia", "VH-@@@", 1},       {"Japan", "JA###@", 1},        {"Türkiye", "TC-@@@", 3},
    {"Côte d'Ivoire", "TU-@@@", 1},   {"Curaçao", "PJ-@@@", 1},      {"Réunion", "F-O@@@", 1},
    {"Åland Islands", "OH-@@@", 1},
};

// RandomModel needs at least one row in every category, since it draws an index below the number
// of matching rows. Type codes are the lookup key of FindModel, so a repeated code would hide the
// later row.
const Model kModels[] = {
    {"Airbus", "A319", "A319-111", "Airbus A319", Category::Airliner, "####"},
    {"Airbus", "A320", "A320-214", "Airbus A320", Category::Airliner, "####"},
    {"Airbus", "A21N", "A321-251NX", "Airbus A321neo", Category::Airliner, "#####"},
    {"Airbus", "A333", "A330-343", "Airbus A330", Category::Airliner, "####"},
    {"Airbus", "A359", "A350-941", "Airbus A350", Category::Airliner, "###"},
    {"Airbus", "A388", "A380-841", "Airbus A380", Category::Airliner, "###"},
    {"Boeing", "B738", "737-8K5", "Boeing 737", Category::Airliner, "#####"},
    {"Boeing", "B38M", "737-8 MAX", "Boeing 737 MAX", Category::Airliner, "#####"},
    {"Boeing", "B752", "757-256", "Boeing 757", Category::Airliner, "#####"},
    {"Boeing", "B763", "767-3Q8(ER)", "Boeing 767", Category::Airliner, "#####"},
    {"Boeing", "B77W", "777-36N(ER)", "Boeing 777", Category::Airliner, "#####"},
    {"Boeing", "B789", "787-9 Dreamliner", "Boeing 787", Category::Airliner, "#####"},
    {"Boeing", "B744", "747-400F", "Jumbo", Category::Airliner, "#####"},
    {"Embraer", "E190", "ERJ 190-100 LR", "E-Jet", Category::Airliner, "########"},
    {"Embraer", "E75L", "ERJ 170-200 LR", "E-Jet", Category::Airliner, "########"},
    {"Embraer", "E145", "EMB-145EP", "ERJ-145", Category::Airliner, "#######"},
    {"Bombardier", "CRJ9", "CL-600-2D24 CRJ-900", "CRJ", Category::Airliner, "#####"},
    {"De Havilland Canada", "DH8D", "DHC-8-402 Q400", "Dash 8", Category::Airliner, "####"},
    {"ATR", "AT76", "ATR 72-600", "ATR 72", Category::Airliner, "####"},
    {"ATR", "AT45", "ATR 42-500", "ATR 42", Category::Airliner, "###"},
    {"Fokker", "F100", "Fokker 100", "Fokker 100", Category::Airliner, "#####"},
    {"Saab", "SF34", "340B", "Saab 340", Category::Airliner, "###"},
    {"Tupolev", "T154", "Tu-154M", "Careless", Category::Airliner, "##@-###"},
    {"Antonov", "AN26", "An-26B", "Curl", Category::Airliner, "#####"},
    {"Dassault", "FA7X", "Falcon 7X", "Falcon", Category::BizJet, "###"},
    {"Dassault", "F900", "Falcon 900EX", "Falcon", Category::BizJet, "###"},
    {"Gulfstream", "GLF6", "G650ER", "Gulfstream", Category::BizJet, "#####"},
    {"Cessna", "C56X", "560XL Citation XLS", "Citation", Category::BizJet, "###-####"},
    {"Pilatus", "PC24", "PC-24", "Super Versatile Jet", Category::BizJet, "###"},
    {"Cessna", "C172", "172S Skyhawk SP", "Skyhawk", Category::Light, "172S#####"},
    {"Cessna", "C152", "152", "Aerobat", Category::Light, "152#####"},
    {"Cessna", "C182", "182T Skylane", "Skylane", Category::Light, "182#####"},
    {"Cessna", "C208", "208B Grand Caravan", "Caravan", Category::Light, "208B####"},
    {"Piper", "PA28", "PA-28-181 Archer II", "Cherokee", Category::Light, "28-#######"},
    {"Piper", "J3", "J-3C-65 Cub", "Cub", Category::Light, "#####"},
    {"Piper", "PA34", "PA-34-220T Seneca V", "Seneca", Category::Light, "34-#######"},
    {"Diamond", "DA40", "DA 40 NG", "Diamond Star", Category::Light, "40.N###"},
    {"Diamond", "DA42", "DA 42 Twin Star", "Twin Star", Category::Light, "42.###"},
    {"Cirrus", "SR22", "SR22 GTS", "Cirrus", Category::Light, "####"},
    {"Centre Est Aéronautique", "DR40", "DR 400/180 Régent", "Régent", Category::Light, "####"},
    {"Zlín Aircraft", "Z42", "Z-242 L", "Zlín", Category::Light, "####"},
    {"Grob", "G115", "G 115E", "Tutor", Category::Light, "82###E"},
    {"Mooney", "M20P", "M20J 201", "Mooney", Category::Light, "24-####"},
    {"Pilatus", "PC12", "PC-12/47E", "PC-12", Category::Light, "####"},
    {"Robinson", "R44", "R44 Raven II", "Raven", Category::Helicopter, "#####"},
    {"Eurocopter", "EC35", "EC135 T2+", "EC135", Category::Helicopter, "####"},
    {"Messerschmitt-Bölkow-Blohm", "B105", "Bo 105 CBS-4", "Bo 105", Category::Helicopter, "S-###"},
};

const Operator kAirlines[] = {
    {"Blue Heron Airways", "BHA"}, {"Nordlicht Flug", "NLF"},    {"Ålesund Regional", "ALR"},
    {"Atlantic Shuttle", "ATS"},   {"Sunward Cargo", "SWC"},     {"Česká Letecká Linka", "CLL"},
    {"Costa Brava Air", "CBV"},    {"Irish Sea Express", "ISX"}, {"O'Hare Air Charter", "OHC"},
};
const Operator kBizOperators[] = {
    {"Kestrel Executive", "KXE"},
    {"Société Générale Aviation", "SGV"},
    {"Alpenblick Jet AG", "ABJ"},
    {"Private", nullptr},
};
// "Private" fills two of the seven slots to come up more often than a single entry would. Only the
// flying school has a flag code; the others fly under their registration.
const Operator kPrivateOwners[] = {
    {"Aeroclub de l'Ouest", nullptr},
    {"Piper's Cub Club", nullptr},
    {"Müller Luftfahrt KG", nullptr},
    {"Flugsportverein Überlingen", nullptr},
    {"Westfield Flying School", "WFS"},
    {"Private", nullptr},
    {"Private", nullptr},
};

const char* const kAircraftNotes[] = {
    "Seen at O'Hare",
    "Owner's special livery",
    "Überführungsflug nach Zürich",
    "Ex-military; now privately owned",
    "Régional colours, photographed 2018",
    "Check registration — barely readable",
    "Delivered new to the club",
    "Rare visitor",
    "Wet-leased for the summer",
    "Pilot's own aircraft",
};
const char* const kUserTags[] = {"MIL", "VIP", "PHOTO", "CARGO", "RARE"};

const char* KeyOf(const Country& c) { return c.name; }
const char* KeyOf(const Model& m) { return m.icao; }

// The KeyOf overloads must stay above this template: they sit in the unnamed namespace, where
// argument-dependent lookup for the global types would not find them later.
template <typename T, std::size_t N>
const T& Find(const T (&items)[N], const char* key) {
  // A linear scan with an exact, case-sensitive byte comparison; the first match wins, and `key`
  // must not be null.
  for (const T& item : items)
    if (std::strcmp(KeyOf(item), key) == 0) return item;
  return items[0];
}

}  // namespace

const Country& RandomCountry(Rng& rng) { return PickWeighted(rng, kCountries); }

// "United States" has three rows, one per registration pattern, and this returns the first of
// them, "N!##@@". Only RandomCountry reaches the other two.
const Country& FindCountry(const char* name) { return Find(kCountries, name); }

const Model& RandomModel(Rng& rng) {
  const double roll = rng.Unit();
  // The thresholds are cumulative: 55% airliners, 8% business jets, 30% light aircraft and the
  // remaining 7% helicopters. A roll of 0.60, for example, is a business jet.
  const Category category = roll < 0.55   ? Category::Airliner
                            : roll < 0.63 ? Category::BizJet
                            : roll < 0.93 ? Category::Light
                                          : Category::Helicopter;
  // Choosing the category first and then a row within it keeps the shares above independent of how
  // many models each category lists.
  std::size_t inCategory = 0;
  for (const Model& m : kModels) inCategory += m.category == category ? 1 : 0;
  std::size_t n = rng.Below(inCategory);
  for (const Model& m : kModels) {
    if (m.category != category) continue;
    // Counts down over the matching rows only. With n = 2 among the business jets, FA7X and F900
    // are passed over and GLF6 is returned.
    if (n-- == 0) return m;
  }
  // Not reached while the draw is below inCategory; it gives every path a return value.
  return kModels[0];
}

const Model& FindModel(const char* icao) { return Find(kModels, icao); }

// A null result means no operator at all, which differs from an operator whose flagCode is null,
// so callers must check both. For airliners that happens in about 8% of draws; the other
// categories always get an entry.
const Operator* RandomOperator(Rng& rng, Category category) {
  switch (category) {
    case Category::Airliner:
      return rng.Chance(0.92) ? &rng.Pick(kAirlines) : nullptr;
    case Category::BizJet:
      return &rng.Pick(kBizOperators);
    default:
      return &rng.Pick(kPrivateOwners);
  }
}

// "Private" stands in both the business and the private list, so a lookup by that name yields the
// business entry; neither has a flag code.
const Operator& FindOperator(const char* name) {
  struct List {
    const Operator* items;
    std::size_t count;
  };
  // The arrays differ in length and therefore in type, so each is reduced to a pointer and a count
  // to share one loop. The order of this list decides which entry wins when a name occurs twice.
  for (const List& list :
       {List{kAirlines, std::size(kAirlines)}, List{kBizOperators, std::size(kBizOperators)},
        List{kPrivateOwners, std::size(kPrivateOwners)}}) {
    for (std::size_t i = 0; i < list.count; ++i)
      if (std::strcmp(list.items[i].name, name) == 0) return list.items[i];
  }
  return kAirlines[0];
}

const char* RandomUserTag(Rng& rng) { return rng.Pick(kUserTags); }

const char* RandomAircraftNote(Rng& rng) { return rng.Pick(kAircraftNotes); }

// Works left to right with one draw per placeholder, while literals use none, so a pattern's
// placeholders decide how far the stream advances. "N!##@@" with draws 4, 0, 7, 2, 25 becomes
// "N507CZ". An empty pattern gives an empty string.
std::string FromPattern(Rng& rng, const char* pattern) {
  std::string out;
  for (const char* p = pattern; *p; ++p) {
    switch (*p) {
      case '@':
        out += static_cast<char>('A' + rng.Below(26));
        break;
      case '#':
        out += static_cast<char>('0' + rng.Below(10));
        break;
      case '!':
        // Below(9) yields 0 to 8, shifted to '1' to '9', so the number never starts with a zero.
        out += static_cast<char>('1' + rng.Below(9));
        break;
      default:
        // Copied byte by byte, so multi-byte UTF-8 literals pass through intact; the three
        // placeholder characters themselves cannot be written as literals.
        out += *p;
    }
  }
  return out;
}
