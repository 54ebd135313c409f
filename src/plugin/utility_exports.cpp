// The utility exports: today's DayStamp, stripping blanks and breaks, the text between markers.
#include "plugin/utility_exports.h"

#include "common/text.h"
#include "platform/day_stamp.h"

namespace plugin {

common::Reply DayStampExport() { return common::Reply::Owned(platform::DayStamp()); }

// `text` is the export wrapper's private copy, so stripping it in place never reaches the
// caller's text.
common::Reply StripSpacesAndBreaksExport(std::string& text) {
  return common::Reply::Owned(common::StripSpacesAndBreaks(text));
}

common::Reply TextBetweenExport(std::string& text, std::string& start, std::string& end) {
  return common::Reply::Owned(common::TextBetween(text, start, end));
}

}  // namespace plugin
