// What a user's script does with a measurement: every one-dimensional dataset of /events
// opened and read whole into doubles by the library, on one thread, and kept. The peer the
// benchmarks measure the reader and the window against.
#pragma once

#include "core/Hdf5Lock.h"

#include <H5Cpp.h>

#include <map>
#include <string>
#include <vector>

namespace Tervane3::Bench {

using Columns = std::map<std::string, std::vector<double>>;

inline Columns plainRead(const std::string& path)
{
    H5::Exception::dontPrint();
    Hdf5Locker lock(hdf5Mutex());
    Columns columns;
    H5::H5File file(path, H5F_ACC_RDONLY);
    H5::Group events = file.openGroup("/events");
    for (hsize_t i = 0; i < events.getNumObjs(); ++i) {
        if (events.getObjTypeByIdx(i) != H5G_DATASET)
            continue;
        const std::string name = events.getObjnameByIdx(i);
        H5::DataSet set = events.openDataSet(name);
        H5::DataSpace space = set.getSpace();
        if (space.getSimpleExtentNdims() != 1)
            continue;
        hsize_t n = 0;
        space.getSimpleExtentDims(&n);
        std::vector<double>& column = columns[name];
        column.resize(n);
        set.read(column.data(), H5::PredType::NATIVE_DOUBLE);
    }
    return columns;
}

} // namespace Tervane3::Bench
