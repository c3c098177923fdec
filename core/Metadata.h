// The measurement metadata: the root attributes of an .rtdc file as texts, filed by section,
// plus the polygon filters stored in the file and every attribute as stored, for exports.
// A plain value, copied freely; needs no lock.
#pragma once

#include "core/StoredAttribute.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Tervane3 {

// One polygon filter stored in the file as an attribute
// "<section>:<x key>,<y key> polygon points" holding N x 2 floating-point values.
struct MetadataPolygonFilter
{
    std::string xFeature;
    std::string yFeature;
    std::vector<std::pair<double, double>> points;
};

// The values of a floating-point root attribute exactly as the file stores them. Its text
// shows them rounded (six decimals, or six significant digits, see formatMetadataNumber),
// which is fine to read but not to compute with: 10.1234567 reads "10.123457".
struct MetadataNumbers
{
    // One for a scalar; x0, y0, x1, y1, ... for the points of a stored polygon.
    std::vector<double> values;
    // Stored as 32-bit floats: the values are the floats widened, whole in float digits.
    bool single = false;
    // The text the values were filed under; a text changed since is no longer theirs.
    std::string text;
};

// How a text that is no stored number is read as one, each the form its consumer always took:
// the number the text starts with (leadingDouble), or a text that is a number as a whole,
// blanks at its ends aside (QString::toDouble).
enum class MetadataText { LeadingNumber, WholeNumber };

struct Metadata
{
    // Section maps: attribute key (the name without "section:") -> value text.
    std::map<std::string, std::string> experiment;    // "experiment"
    std::map<std::string, std::string> setup;         // "setup"
    std::map<std::string, std::string> imaging;       // "imaging"
    std::map<std::string, std::string> onlineContour; // "online_contour"
    std::map<std::string, std::string> onlineFilter;  // "online_filter"
    std::map<std::string, std::string> offlineFilter; // "offline_filter"
    std::map<std::string, std::string> fluorescence;  // "fluorescence"
    std::map<std::string, std::string> exportInfo;    // "export"

    // Every attribute read, under its full name, whatever its section (or none).
    std::map<std::string, std::string> allEntries;

    // In the order the attributes were read.
    std::vector<MetadataPolygonFilter> polygonFilters;

    // Every root attribute the reader could keep as the file stores it (numbers, strings,
    // enumerations, arrays and compounds of them, empty ones), in the order they were read;
    // left out are those whose values lie elsewhere in the file (references, variable-length
    // sequences other than strings). Empty for a record not read from a file.
    std::vector<StoredAttribute> storedAttributes;
    // The root attributes of the file that are not kept as stored, each with why (a kind
    // whose values lie elsewhere in the source file, one that cannot be read), in the order
    // read, so that an export names every attribute it leaves out.
    std::vector<UnkeptAttribute> unkeptAttributes;
    // The floating-point attributes (scalars and polygon points) under their full names, as
    // stored, beside their rounded texts. Empty for a record not read from a file.
    std::map<std::string, MetadataNumbers> storedNumbers;

    // The map of a section name ("online_filter" -> onlineFilter), or nullptr for a name
    // that is none of the eight sections.
    std::map<std::string, std::string>* sectionMap(const std::string& section);
    const std::map<std::string, std::string>* sectionMap(const std::string& section) const;

    // The value of section:key, or fallback when the section or the key is missing.
    std::string value(const std::string& section, const std::string& key,
                      const std::string& fallback = std::string()) const;

    // The number section:key holds, for everything that computes with it: a floating-point
    // attribute's stored value (never its rounded text), else the number its text gives by
    // `rule` (integers are whole in their text). Nothing when the key is missing or its text
    // gives no number.
    std::optional<double> number(const std::string& section, const std::string& key,
                                 MetadataText rule = MetadataText::LeadingNumber) const;

    // The stored value of the attribute with this full name written whole, where its text
    // rounds it: the shortest digits that read back as the stored number ("0.34567891234",
    // a 32-bit float in float digits), polygon points in the text's form. Empty when the
    // text reads back as the stored value already ("0.060000") or the attribute is no
    // floating-point one.
    std::string wholeValueText(const std::string& fullName) const;
};

// A number in the text form of metadata values: fixed notation with six decimals, the form
// of printf's "%f" in the C locale ("0.060000"), whatever the process locale is.
std::string formatFixed6(double value);

// The text of a number stored as a metadata setting: formatFixed6's form, unless six
// decimals lose the number (1.5e-7 would read "0.000000", 0.0601234 "0.060123"); such a
// number keeps six significant digits instead ("1.5e-07", "0.0601234").
std::string formatMetadataNumber(double value);

// The number at the start of a metadata text (leading blanks and tabs and one '+' skipped,
// trailing characters ignored), read the same way whatever the process locale is ("inf"
// and "nan" included). Nothing when the text does not start with a number or the number
// overflows a double.
std::optional<double> leadingDouble(const std::string& text);

// The shortest digits that read back as the value (to_chars' round-trip form, locale-free):
// "0.34567891234", "1e-07", "20". With single, the shortest that read back as the float.
std::string formatRoundTrip(double value, bool single = false);

} // namespace Tervane3
