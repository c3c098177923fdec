// Filter-group files.
#include "filters/FilterGroupFile.h"

#include "core/FilterRuleJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Tervane3 {

namespace {

// A group's name as a message quotes it.
QString quotedName(const std::string& name)
{
    constexpr int kLongest = 60;
    const QString text = QString::fromStdString(name);
    return text.size() <= kLongest ? text : text.left(kLongest) + QStringLiteral("...");
}

} // namespace

QByteArray filterGroupsDocument(const std::vector<const FilterGroup*>& groups)
{
    QJsonArray array;
    for (const FilterGroup* group : groups) {
        QJsonArray rules;
        for (const FilterRule& rule : group->rules)
            rules.append(filterRuleToJson(rule));
        QJsonObject object;
        object.insert(QStringLiteral("name"), QString::fromStdString(group->name));
        object.insert(QStringLiteral("rules"), rules);
        array.append(object);
    }
    QJsonObject root;
    root.insert(QStringLiteral("formatVersion"), 1);
    root.insert(QStringLiteral("groups"), array);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

FilterGroupFileContents readFilterGroupsDocument(const QByteArray& bytes)
{
    FilterGroupFileContents contents;
    const QString invalid = QStringLiteral("File is not a valid filter-groups JSON: ");
    if (bytes.size() > kMaxFilterGroupFileBytes) {
        contents.error = QStringLiteral("The file is larger than 16 MiB and is not read as filter groups.");
        return contents;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        contents.error = invalid + parseError.errorString();
        return contents;
    }
    if (!document.isObject()) {
        contents.error = invalid + QStringLiteral("the top level is not an object");
        return contents;
    }
    const QJsonArray groups = document.object().value(QStringLiteral("groups")).toArray();
    if (groups.size() > kMaxFilterGroupsInFile) {
        contents.error = QStringLiteral("The file holds %1 filter groups, more than the %2 that can be imported.")
                             .arg(groups.size())
                             .arg(kMaxFilterGroupsInFile);
        return contents;
    }
    qint64 ruleCount = 0;
    for (const QJsonValue& element : groups)
        ruleCount += element.toObject().value(QStringLiteral("rules")).toArray().size();
    if (ruleCount > kMaxFilterRulesInFile) {
        contents.error = QStringLiteral("The file holds %1 filter rules, more than the %2 that can be imported.")
                             .arg(ruleCount)
                             .arg(kMaxFilterRulesInFile);
        return contents;
    }
    for (int g = 0; g < groups.size(); ++g) {
        const QJsonObject object = groups.at(g).toObject();
        FilterGroup group;
        group.name = object.value(QStringLiteral("name")).toString().toStdString();
        if (group.name.empty())
            group.name = "Imported group";
        const QJsonArray rules = object.value(QStringLiteral("rules")).toArray();
        for (int r = 0; r < rules.size(); ++r) {
            FilterRule rule;
            QString problem;
            if (!rules.at(r).isObject())
                problem = QStringLiteral("the rule is not an object");
            else
                filterRuleFromJson(rules.at(r).toObject(), rule, problem);
            if (!problem.isEmpty()) {
                contents.error = QStringLiteral("Filter group %1 (\"%2\"), rule %3: %4.\n\nNothing was imported.")
                                     .arg(QString::number(g + 1), quotedName(group.name),
                                          QString::number(r + 1), problem);
                contents.groups.clear();
                return contents;
            }
            rule.propagationId.clear();
            group.rules.push_back(std::move(rule));
        }
        contents.groups.push_back(std::move(group));
    }
    std::size_t vertices = 0;
    for (const FilterGroup& group : contents.groups) {
        for (const FilterRule& rule : group.rules)
            vertices += rule.type == PolygonRule ? rule.polygonVertices.size() : 0;
    }
    if (vertices > static_cast<std::size_t>(kMaxPolygonVerticesInFile)) {
        contents.groups.clear();
        contents.error = QStringLiteral("The file holds %1 polygon vertices in all, more than the %2 that can be "
                                        "imported.\n\nNothing was imported.")
                             .arg(vertices)
                             .arg(kMaxPolygonVerticesInFile);
    }
    return contents;
}

std::string freeGroupName(const std::string& base, std::unordered_set<std::string>& taken)
{
    std::string candidate = base;
    for (int n = 2; taken.count(candidate) > 0; ++n)
        candidate = base + " (" + std::to_string(n) + ")";
    taken.insert(candidate);
    return candidate;
}

} // namespace Tervane3
