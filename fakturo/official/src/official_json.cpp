/*
 * Turns an OfficialResult into a JSON object with fixed keys; an absent note or xsd is written as
 * null, so readers find each key in every answer.
 */
#include "fakturo/official/official.hpp"

namespace fakturo {

nlohmann::json official_json(const OfficialResult& o) {
  using nlohmann::json;
  return {{"applied", o.applied},
          {"ruleSets", o.rule_sets},
          {"note", o.note ? json(*o.note) : json(nullptr)},
          {"fatal", o.fatal},
          {"warnings", o.warnings},
          {"evaluated", o.evaluated},
          {"unevaluable", o.unevaluable},
          {"timedOut", o.timed_out},
          {"xsd", o.xsd ? json(*o.xsd) : json(nullptr)},
          {"xsdErrors", o.xsd_errors}};
}

}  // namespace fakturo
