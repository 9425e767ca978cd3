// Provisional check entry until the readers are wired in: every XML is reported unreadable.
#include "fakturo/xml_check.hpp"

namespace fakturo {

base::Result<XmlCheckResult, std::string> check_xml(std::string_view bytes,
                                                    const PlausibilityStage&) {
  (void)bytes;
  return base::Err(std::string("XML-Prüfung noch nicht verfügbar"));
}

base::Result<XmlCheckResult, std::string> check_xml(std::string_view bytes) {
  return check_xml(bytes, PlausibilityStage{});
}

}  // namespace fakturo
