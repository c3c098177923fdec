// Repeated keys in JSON text: one pass over the structure, one key set per open object.
#include "core/RepeatedJsonKey.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <set>
#include <vector>

namespace Tervane3 {

std::optional<RepeatedJsonKey> firstRepeatedJsonKey(const QByteArray& bytes)
{
    // One level per open object or array; where it lies is spelt out only for a repeat.
    struct Level
    {
        bool object = false;
        std::set<QString> keys;
        QString lastKey; // objects: the key read last
        int index = 0;   // arrays: the element in work
        bool expectKey = false;
    };
    std::vector<Level> levels;
    const auto placeOf = [&levels](size_t depth) {
        QString place;
        for (size_t k = 0; k + 1 < depth; ++k) {
            const Level& parent = levels[k];
            if (!parent.object)
                place += QStringLiteral("[%1]").arg(parent.index);
            else
                place += (place.isEmpty() ? QString() : QStringLiteral(".")) + parent.lastKey;
        }
        return place;
    };
    const int size = static_cast<int>(bytes.size());
    for (int i = 0; i < size; ++i) {
        const char c = bytes.at(i);
        if (c == '{' || c == '[') {
            Level level;
            level.object = c == '{';
            level.expectKey = level.object;
            levels.push_back(std::move(level));
        } else if (c == '}' || c == ']') {
            if (!levels.empty())
                levels.pop_back();
        } else if (c == ',') {
            if (!levels.empty()) {
                ++levels.back().index;
                levels.back().expectKey = levels.back().object;
            }
        } else if (c == '"') {
            const int start = i;
            bool escaped = false;
            for (++i; i < size && bytes.at(i) != '"'; ++i) {
                if (bytes.at(i) == '\\') {
                    escaped = true;
                    ++i;
                }
            }
            if (levels.empty() || !levels.back().expectKey)
                continue;
            const QByteArray raw = bytes.mid(start, i - start + 1);
            // Escapes spell the same key in other ways: the parser decodes them.
            const QString key =
                escaped ? QJsonDocument::fromJson('[' + raw + ']').array().at(0).toString()
                        : QString::fromUtf8(raw.mid(1, raw.size() - 2));
            Level& level = levels.back();
            level.expectKey = false;
            level.lastKey = key;
            if (!level.keys.insert(key).second)
                return RepeatedJsonKey{key, placeOf(levels.size())};
        }
    }
    return std::nullopt;
}

} // namespace Tervane3
