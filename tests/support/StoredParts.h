// The parts of a measurement the reader tests write and damage (a feature column, the image
// and mask stacks, a trace), and what a reader gives of one, row by row.
#pragma once

#include "core/RTDCReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tervane3::Test {

enum class Part { Column, Image, Mask, Trace };

// The first `events` rows the reader gives of the part (a refused row is empty), as doubles;
// `feature` and `trace` name the column and the trace the file stores.
inline std::vector<std::vector<double>> readRows(RTDCReader& reader, Part part, std::size_t events,
                                                 const std::string& feature, const std::string& trace)
{
    std::vector<std::vector<double>> rows(events);
    if (part == Part::Column) {
        const std::vector<double>& column = reader.getFeature(feature);
        for (std::size_t e = 0; e < events && e < column.size(); ++e)
            rows[e] = {column[e]};
        return rows;
    }
    for (std::size_t e = 0; e < events; ++e) {
        if (part == Part::Trace) {
            const std::vector<float> samples = reader.getTrace(trace, e);
            rows[e].assign(samples.begin(), samples.end());
        } else {
            int width = 0;
            int height = 0;
            const std::vector<std::uint8_t> frame =
                part == Part::Mask ? reader.readMask(e, width, height) : reader.readImage(e, width, height);
            rows[e].assign(frame.begin(), frame.end());
        }
    }
    return rows;
}

} // namespace Tervane3::Test
