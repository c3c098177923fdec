// A key given twice in one JSON object. Qt's parser keeps the last value without a word, so
// every reader of files handed in from elsewhere (sessions, filter-group files) asks this
// first: a repeated key is refused, never silently resolved.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace Tervane3 {

struct RepeatedJsonKey
{
    QString key;
    // Where the object lies, as keys and array positions from the top ("datasets[2].filter",
    // "groups[0].rules[1]"); empty for the top level.
    QString place;
};

// The first key repeated within one object of `bytes`, which the JSON parser must have
// accepted (only the structure is followed; escapes in keys are decoded as the parser does).
std::optional<RepeatedJsonKey> firstRepeatedJsonKey(const QByteArray& bytes);

} // namespace Tervane3
