// Section look-up of the metadata record and the locale-independent "%f" text of numbers.
#include "core/Metadata.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Tervane3 {

// Delegates to the const overload so the eight names are matched in one place; casting away const
// is sound because this object is itself non-const.
std::map<std::string, std::string>* Metadata::sectionMap(const std::string& section)
{
    return const_cast<std::map<std::string, std::string>*>(
        static_cast<const Metadata*>(this)->sectionMap(section));
}

// Names are matched exactly and case-sensitively; "Setup" or "setup:" give nullptr.
const std::map<std::string, std::string>* Metadata::sectionMap(const std::string& section) const
{
    if (section == "experiment")
        return &experiment;
    if (section == "setup")
        return &setup;
    if (section == "imaging")
        return &imaging;
    if (section == "online_contour")
        return &onlineContour;
    if (section == "online_filter")
        return &onlineFilter;
    if (section == "offline_filter")
        return &offlineFilter;
    if (section == "fluorescence")
        return &fluorescence;
    if (section == "export")
        return &exportInfo;
    return nullptr;
}

// A missing section and a missing key both give the fallback, so the caller cannot tell them
// apart.
std::string Metadata::value(const std::string& section, const std::string& key,
                            const std::string& fallback) const
{
    const auto* map = sectionMap(section);
    if (!map)
        return fallback;
    const auto it = map->find(key);
    return it == map->end() ? fallback : it->second;
}

std::optional<double> Metadata::number(const std::string& section, const std::string& key, MetadataText rule) const
{
    const auto* map = sectionMap(section);
    if (!map)
        return std::nullopt;
    const auto it = map->find(key);
    if (it == map->end())
        return std::nullopt;
    // The stored value is used only for a scalar whose filed text still equals the current one.
    // For example, stored 10.1234567 filed under "10.123457" gives 10.1234567, but after the text
    // is changed to "12" the text's 12 is returned; polygon keys, with several values, fall
    // through to the text.
    const auto stored = storedNumbers.find(section + ':' + key);
    if (stored != storedNumbers.end() && stored->second.values.size() == 1 && stored->second.text == it->second)
        return stored->second.values.front();
    if (rule == MetadataText::LeadingNumber)
        return leadingDouble(it->second);
    // QString::toDouble reads the C form whatever the process locale is, blanks at the ends
    // included, as the readers of these values always did.
    bool ok = false;
    const double value = QString::fromStdString(it->second).trimmed().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

namespace {

// Whether the number a text shows reads back as the stored value (as a float for one stored
// in 32 bits: "0.340000" is the float 0.34 whole).
bool readsBackAs(const std::string& text, double value, bool single)
{
    // With single, both sides are narrowed to float: "0.340000" reads 0.34, which as a float
    // equals the stored float 0.34 widened to double.
    const std::optional<double> shown = leadingDouble(text);
    if (!shown)
        return false;
    return single ? static_cast<float>(*shown) == static_cast<float>(value) : *shown == value;
}

} // namespace

std::string Metadata::wholeValueText(const std::string& fullName) const
{
    const auto stored = storedNumbers.find(fullName);
    if (stored == storedNumbers.end() || stored->second.values.empty())
        return std::string();
    const MetadataNumbers& numbers = stored->second;
    const bool single = numbers.single;
    const bool whole = numbers.values.size() == 1
                           ? readsBackAs(numbers.text, numbers.values.front(), single)
                           : std::all_of(numbers.values.begin(), numbers.values.end(), [single](double v) {
                                 return readsBackAs(formatFixed6(v), v, single);
                             });
    if (whole)
        return std::string();
    std::string text;
    if (numbers.values.size() == 1) {
        text = formatRoundTrip(numbers.values.front(), numbers.single);
    } else {
        // Points are written as "(x0,y0), (x1,y1)". An odd last value is left out, since i + 1
        // must stay below the size.
        for (std::size_t i = 0; i + 1 < numbers.values.size(); i += 2) {
            if (i > 0)
                text += ", ";
            text += "(" + formatRoundTrip(numbers.values[i], numbers.single) + ","
                    + formatRoundTrip(numbers.values[i + 1], numbers.single) + ")";
        }
    }
    return text == numbers.text ? std::string() : text;
}

// With single, the value is narrowed first so the digits are the float's: 0.34f widened gives
// "0.34", not the double's long expansion.
std::string formatRoundTrip(double value, bool single)
{
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto result = single ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value))
                               : std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string formatFixed6(double value)
{
    // printf("%f") follows LC_NUMERIC, which the application object sets from the
    // environment ("0,060000" under a German locale). to_chars never looks at the locale.
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buffer[400]; // the largest double has 309 integer digits
    // Rounds to six decimals: 0.06 gives "0.060000", and 1.5e-7 gives "0.000000".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

// The fixed form is kept while it stays within a relative 1e-6 of the value. 10.1234567 keeps
// "10.123457", because the difference of 3e-7 is within 1.01e-5. 0.0601234 reads back as 0.060123,
// off by 4e-7, which is more than 6.01e-8, so it becomes "0.0601234". Zero and non-finite values
// keep the fixed text directly.
std::string formatMetadataNumber(double value)
{
    std::string fixed = formatFixed6(value);
    if (!std::isfinite(value) || value == 0.0)
        return fixed;
    const std::optional<double> shown = leadingDouble(fixed);
    if (shown && std::abs(*shown - value) <= 1e-6 * std::abs(value))
        return fixed;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

// Only blanks and tabs are skipped, not line breaks. from_chars stops at the first character that
// is not part of the number, so "12 um" gives 12. "+5" gives 5, while "+-5", "++5", an empty text
// and an overflowing number give nothing.
std::optional<double> leadingDouble(const std::string& text)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin != end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    // One sign only: from_chars takes '-' but not '+'.
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && (*begin == '-' || *begin == '+'))
            return std::nullopt;
    }
    double value = 0.0;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc())
        return std::nullopt;
    return value;
}

} // namespace Tervane3
