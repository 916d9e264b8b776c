// The aircraft side of the sample log's vocabulary: countries, models and operators, all made
// up, whose texts deliberately include apostrophes and non-ASCII UTF-8 because real logs hold
// both; and the draws made from them.
#pragma once

#include <string>

#include "Rng.h"

struct Country {
  const char* name;
  const char* regPattern;  // @ letter, # digit, ! digit 1-9, anything else literal
  int weight;
};

enum class Category { Airliner, BizJet, Light, Helicopter };

struct Model {
  const char* manufacturer;
  const char* icao;
  const char* type;
  const char* popularName;
  Category category;
  const char* serialPattern;  // as Country::regPattern
};

struct Operator {
  const char* name;
  const char* flagCode;  // nullptr: flies under its registration
};

// A country, as often as aircraft of it are seen.
const Country& RandomCountry(Rng& rng);
// The country called `name`; the first country when there is none.
const Country& FindCountry(const char* name);

// Airliners most often, then light aircraft, business jets and helicopters.
const Model& RandomModel(Rng& rng);
// The model of ICAO type code `icao`; the first model when there is none.
const Model& FindModel(const char* icao);

// Airliners mostly fly for an airline, business jets for a charter firm, the rest for
// clubs and private owners; nullptr is an owner nobody recorded.
const Operator* RandomOperator(Rng& rng, Category category);
// The operator called `name`, among the airlines, the business operators and the private
// owners in that order; the first airline when there is none.
const Operator& FindOperator(const char* name);

const char* RandomUserTag(Rng& rng);
const char* RandomAircraftNote(Rng& rng);

// A text made from `pattern` as Country::regPattern describes it.
std::string FromPattern(Rng& rng, const char* pattern);
