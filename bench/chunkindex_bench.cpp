// The walk over a chunked dataset's index of chunks read from the file's bytes (every node
// once, each against its parent's keys): CPU time per million chunks, on a column of one value
// per chunk (the most chunks a dataset of that length can have), and the whole structure check
// of that file (what the probe runs) for comparison. The file is made on first run in the
// benchmark folder (TERVANE3_BENCH_DIR, else the temporary folder).
#include "bench/BenchFiles.h"

#include "core/ChunkIndexWalk.h"
#include "core/Hdf5Lock.h"
#include "core/RTDCReader.h"

#include <H5Cpp.h>
#include <benchmark/benchmark.h>

using namespace Tervane3;

namespace {

constexpr hsize_t kChunks = 1000000;

std::string millionChunkFile()
{
    return Bench::ensureWrittenFile("tervane3_bench_million_chunks.rtdc", [](const std::string& part) {
        Hdf5Locker lock(hdf5Mutex());
        H5::H5File file(part, H5F_ACC_TRUNC);
        H5::Group group = file.createGroup("/events");
        std::vector<double> values(kChunks);
        for (hsize_t i = 0; i < kChunks; ++i)
            values[i] = 0.001 * static_cast<double>(i % 1000);
        const hsize_t chunk = 1;
        H5::DSetCreatPropList create;
        create.setChunk(1, &chunk);
        group.createDataSet("deform", H5::PredType::IEEE_F64LE, H5::DataSpace(1, &kChunks), create)
            .write(values.data(), H5::PredType::NATIVE_DOUBLE);
    });
}

void BM_ChunkIndexWalkMillionChunks(benchmark::State& state)
{
    const std::string path = millionChunkFile();
    Hdf5Locker lock(hdf5Mutex());
    H5::H5File file(path, H5F_ACC_RDONLY);
    H5::DataSet set = file.openDataSet("/events/deform");
    std::uint64_t chunks = 0;
    for (auto _ : state) {
        std::uint64_t seen = 0;
        const ChunkIndexWalk walk = walkChunkIndex(set.getId(), {kChunks}, {1}, [&](const hsize_t*) {
            ++seen;
            return true;
        });
        if (walk.outcome != ChunkIndexWalk::Outcome::Walked || seen != kChunks)
            state.SkipWithError("the walk did not hand over every chunk");
        chunks = seen;
    }
    state.counters["chunks"] = static_cast<double>(chunks);
}
BENCHMARK(BM_ChunkIndexWalkMillionChunks)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_StructureCheckMillionChunkColumn(benchmark::State& state)
{
    const std::string path = millionChunkFile();
    for (auto _ : state) {
        RTDCReader reader;
        if (!reader.open(path) || !reader.checkStructure().empty())
            state.SkipWithError("the sound file was refused");
    }
}
BENCHMARK(BM_StructureCheckMillionChunkColumn)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

BENCHMARK_MAIN();
