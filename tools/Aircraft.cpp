// Writes the sample log's Aircraft table, each record drawn field by field.
#include "Aircraft.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <utility>

#include "Insert.h"
#include "LogTime.h"

namespace {

// The Aircraft insert's parameters, as Shape.h spells what a shape may do to each.
constexpr const char* kAircraftKinds = "--T-ssnnsnssnsn-sm";

// Where an aircraft is registered, what it is and who flies it.
struct Origin {
  const Country* country;
  const Model* model;
  const Operator* op;
};

// One Aircraft row before it is bound; a missing text is stored as NULL.
struct AircraftRow {
  Origin origin;
  std::int64_t created = 0;
  std::optional<std::string> lastModified;
  std::string modeS;
  std::optional<std::string> modeSCountry, country, registration;
  std::optional<std::string> manufacturer, icao, type, popular, serial, year, owners, flag;
  bool interested = false;
  std::optional<std::string> tag, notes;
};

std::string MakeModeS(Rng& rng, std::unordered_set<std::string>& used, bool decimalOnly) {
  static const char kHex[] = "0123456789ABCDEF";
  for (;;) {
    std::string code(6, '0');
    for (char& c : code) c = kHex[rng.Below(decimalOnly ? 10 : 16)];
    if (code != "000000" && used.insert(code).second) return code;
  }
}

Origin DrawOrigin(Rng& rng, std::uint64_t i) {
  Origin origin;
  origin.country = &RandomCountry(rng);
  origin.model = &RandomModel(rng);
  origin.op = RandomOperator(rng, origin.model->category);
  // The first rows carry one of each awkward case, so even a tiny sample has them all.
  if (i == 1) {
    origin = {&FindCountry("United Kingdom"), &FindModel("J3"), &FindOperator("Piper's Cub Club")};
  } else if (i == 2) {
    origin = {&FindCountry("Côte d'Ivoire"), &FindModel("DR40"),
              &FindOperator("Société Générale Aviation")};
  }
  return origin;
}

void DrawRegistry(Rng& rng, AircraftRow& row) {
  const Country& country = *row.origin.country;
  if (!rng.Chance(0.04)) row.country = country.name;
  row.modeSCountry = row.country;
  if (rng.Chance(0.05)) row.modeSCountry = RandomCountry(rng).name;
  if (!rng.Chance(0.12)) {
    row.registration = FromPattern(rng, country.regPattern);
    // A stray apostrophe from hand editing.
    if (rng.Chance(0.004)) row.registration->insert(row.registration->size() - 1, "'");
  }
}

void DrawCatalogue(Rng& rng, AircraftRow& row) {
  const Model& model = *row.origin.model;
  const Operator* op = row.origin.op;
  if (!rng.Chance(0.07)) row.manufacturer = model.manufacturer;
  if (!rng.Chance(0.06)) row.icao = model.icao;
  if (!rng.Chance(0.10)) row.type = model.type;
  // Hand-entered type names are less tidy than the catalogue ones.
  if (row.type && std::strcmp(model.icao, "J3") == 0 && rng.Chance(0.5)) row.type = "Piper's Cub";
  if (!rng.Chance(0.30)) row.popular = model.popularName;
  if (!rng.Chance(0.20)) row.serial = FromPattern(rng, model.serialPattern);
  if (!rng.Chance(0.25)) row.year = std::to_string(rng.Range(1972, 2019));
  if (op && !rng.Chance(0.15)) row.owners = op->name;
  if (op && op->flagCode) row.flag = op->flagCode;
}

void DrawUserFields(Rng& rng, AircraftRow& row) {
  row.interested = rng.Chance(0.03);
  if (rng.Chance(0.05)) row.tag = RandomUserTag(rng);
  if (rng.Chance(0.08)) row.notes = RandomAircraftNote(rng);
}

// The first rows carry one of each awkward case, so even a tiny sample has them all.
void AddAwkwardCase(std::uint64_t i, AircraftRow& row) {
  const Origin& origin = row.origin;
  switch (i) {
    case 0:  // digits-only Mode-S code, no registration, no type
      row.registration.reset();
      row.type.reset();
      break;
    case 1:
      row.registration = "G-O'HR";
      row.manufacturer = origin.model->manufacturer;
      row.icao = origin.model->icao;
      row.type = "Piper's Cub";
      break;
    case 2:
      row.country = origin.country->name;
      row.manufacturer = origin.model->manufacturer;
      row.type = origin.model->type;
      row.owners = origin.op->name;
      break;
    case 3:
      row.lastModified.reset();
      row.notes = "Seen at O'Hare — owner's colours, Äöü on the tail";
      break;
    default:
      break;
  }
}

// Row `i`, first seen at `created`; its Mode-S code is one not in `usedModeS`, and is added.
AircraftRow DrawAircraft(Rng& rng, std::uint64_t i, std::int64_t created,
                         std::unordered_set<std::string>& usedModeS) {
  AircraftRow row;
  row.created = created;
  if (!rng.Chance(0.15))
    row.lastModified = FormatTime(created + rng.Range(kMsPerSecond, 400 * kMsPerDay));
  // About 6% of random hex codes are digits only anyway; add as many again on purpose.
  row.modeS = i == 0 ? "400123" : MakeModeS(rng, usedModeS, rng.Chance(0.06));
  if (i == 0) usedModeS.insert(row.modeS);
  row.origin = DrawOrigin(rng, i);
  DrawRegistry(rng, row);
  DrawCatalogue(rng, row);
  DrawUserFields(rng, row);
  AddAwkwardCase(i, row);
  return row;
}

void BindAircraft(Insert& insert, std::int64_t rowId, const AircraftRow& row) {
  insert.Int(rowId).Text(FormatTime(row.created)).Text(row.lastModified).Text(row.modeS);
  insert.Text(row.modeSCountry).Text(row.country).Text(row.registration);
  insert.Text(row.manufacturer).Text(row.icao).Text(row.type);
  insert.Text(row.serial).Text(row.year).Text(row.owners).Text(row.flag).Text(row.popular);
  insert.Int(row.interested ? 1 : 0).Text(row.tag).Text(row.notes).Run();
}

AircraftRef RefOf(std::int64_t rowId, const AircraftRow& row) {
  AircraftRef ref{rowId, row.origin.model->category, {}, false};
  if (row.flag) {
    ref.callsignBase = *row.flag;
    ref.byFlagCode = true;
  } else if (row.registration) {
    for (char c : *row.registration)
      if (c != '-') ref.callsignBase += c;
  }
  return ref;
}

}  // namespace

std::vector<AircraftRef> WriteAircraft(sqlite3* db, Rng& rng, std::uint64_t count, Shaper& shaper) {
  Insert insert(db,
                "INSERT INTO Aircraft (AircraftID, FirstCreated, LastModified, ModeS, ModeSCountry,"
                " Country, Registration, Manufacturer, ICAOTypeCode, Type, SerialNo, YearBuilt,"
                " RegisteredOwners, OperatorFlagCode, PopularName, Interested, UserTag, UserNotes)"
                " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                &shaper, kAircraftKinds);
  std::vector<AircraftRef> refs;
  refs.reserve(count);
  std::unordered_set<std::string> usedModeS;
  usedModeS.reserve(count * 2);

  // Records are created as aircraft are first seen, so FirstCreated grows with the id.
  const std::int64_t first = MsFromCivil(2018, 6, 1, 0, 0);
  const std::int64_t span = 600 * kMsPerDay;
  const std::int64_t step = std::max<std::int64_t>(1, span / static_cast<std::int64_t>(count));

  std::int64_t id = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    // Deleted records leave gaps in the ids.
    id += 1 + (i > 0 && rng.Chance(0.02) ? rng.Range(1, 3) : 0);
    const std::int64_t created =
        first + static_cast<std::int64_t>(i) * step + rng.Range(0, step - 1);
    const AircraftRow row = DrawAircraft(rng, i, created, usedModeS);
    const std::int64_t rowId = shaper.Id(id, i + 3 >= count);
    BindAircraft(insert, rowId, row);
    refs.push_back(RefOf(rowId, row));
  }
  return refs;
}
