// The check of a session document before a load closes anything: every object and list the
// loader walks must have the type the saver writes and no more elements than the program
// makes, and every filter rule must pass the rule reading that filter-group files use.
// Other scalars of the wrong type are not looked at here: they read as their defaults, and
// the load names each in its report. The exceptions are the values that decide which events
// pass: a dataset filter's settings, its group switches, the groups' ids, and the values of a
// crosstalk compensation (they decide the compensated fluorescence and so the events a rule
// on it keeps).
#pragma once

#include <QJsonObject>
#include <QStringList>
#include <QString>

namespace Tervane3 {

// Empty when the document can be loaded; otherwise what is wrong and where, e.g.
// `datasets[2].filter.rules is a string, not an array`. A missing key is no fault (its default
// applies).
//
// Types checked: "mainWindow" (object); "datasets" (array of objects) and in each dataset
// "fingerprint" and "filter" (objects), the filter's "rules" (array of rule objects, each with
// "polygonVertices" an array of [x, y] arrays whose numbers are finite:
// `datasets[0].filter.rules[1].polygonVertices[2][0] is the text "nan", not a finite number`),
// "groupEnabled" (array of objects),
// "ctcChannels" (array of whole numbers within int) and "spilloverMatrix" (array of numbers,
// the texts "inf", "-inf" and "nan" included; empty, or as long as the square of the number
// of channels, a missing "ctcChannels" counting as none); "filterGroups" (array of objects,
// each with "rules" as above); "combineWindows" (array of objects, each with "datasets" an array of
// objects and "exportSettings" an object); "statEvalWindows" (array of objects, each with
// "categories" an array of objects whose "entries" are arrays of objects, and
// "selectedFeatures" an array).
//
// Bounds (io/SessionFile.h, filters/FilterGroupFile.h, core/FilterRuleJson.h,
// app/StatisticsLimits.h), each refusal naming the list, its length and the bound: datasets;
// filter groups; rules per filter or group; vertices per polygon; group switches per dataset;
// crosstalk channels and matrix values; combine plot and statistical evaluation windows;
// rows of a combine plot window; categories of a statistical evaluation window, datasets per
// category and selected features. The filter groups together, and each dataset's own filter
// with them, hold at most a filter-group file's rules and polygon vertices in all.
//
// Values read as the loader reads them (io/SessionFile.h), each refusal naming the place: a
// dataset filter's "enabled" and "combineMode" (filterSettingsFromJson:
// `datasets[0].filter.combineMode is the text "OR", neither "AND" nor "NOT"`); a dataset's
// group switches (groupSwitchesFromJson: `datasets[0].groupEnabled[1].groupId is the text
// "x", not a group id (0 to 99999)`); the groups' ids (filterGroupsFromJson:
// `filterGroups[1].id is the text "0", not a group id (0 to 99999)`, `filterGroups[2].id 4
// repeats the id of filterGroups[0]`); the rules (filterFromJson, filterGroupsFromJson), a
// refused one named with its dataset ("Dataset 2 (\"A\"), rule 1: ...") or group ("Filter
// group 1 (\"Gates\"), rule 3: ...") and the reason.
QString sessionStructureProblem(const QJsonObject& root);

// The keys of a session document that no reader of this version reads (a misspelt
// "contourMod", a key of a later version), each by its place ("datasets[0].contourMod",
// "combineWindows[1].exportSettings.dpi"), in document order (keys sorted within an object).
// Walks what sessionStructureProblem accepted; values of another shape are not entered.
QStringList unknownSessionKeys(const QJsonObject& root);

} // namespace Tervane3
