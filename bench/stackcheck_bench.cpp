// The checks of images, masks and traces before they are read: the walk over each stack's
// index of chunks (one lookup per chunk) and the comparison of the whole stack's size with the
// file. Measured on files as the export writes them, one event per chunk (the most chunks a
// stack can have): 200,000 events with image and mask stacks and three traces, opened and
// checked in this process and through the probe program; and the probe's verdict on damaged
// copies (a chunk moved outside its stack, a trace claiming 13,893,809 or 1,392,528,928
// samples per event with its maximum). The probe's peak memory is measured on its own
// (/usr/bin/time -v on the probe program): the children's figure of this process counts the
// pages a child shares with it before it starts the program.
//
// The files are made on first run in the benchmark folder (TERVANE3_BENCH_DIR, else the
// temporary folder).
#include "bench/BenchFiles.h"

#include "app/MeasurementProbeRunner.h"
#include "core/Hdf5Lock.h"
#include "core/MeasurementProbe.h"
#include "core/RTDCReader.h"
#include "support/DamagedCopy.h"

#include <H5Cpp.h>
#include <benchmark/benchmark.h>

#include <QFileInfo>

#include <cstring>

using namespace Tervane3;

namespace {

constexpr hsize_t kSamples = 177;

// image and mask (events x 8 x 10) and fl1..fl3_median (events x 177), one event per chunk,
// deflated, and a column.
std::string perEventFile(hsize_t events)
{
    const std::string fileName = "tervane3_bench_stacks_" + std::to_string(events) + ".rtdc";
    return Bench::ensureWrittenFile(fileName, [events](const std::string& part) {
        Hdf5Locker lock(hdf5Mutex());
        H5::H5File file(part, H5F_ACC_TRUNC);
        H5::Group group = file.createGroup("/events");
        std::vector<double> deform(events);
        for (hsize_t i = 0; i < events; ++i)
            deform[i] = 0.001 * static_cast<double>(i % 100);
        group.createDataSet("deform", H5::PredType::IEEE_F64LE, H5::DataSpace(1, &events))
            .write(deform.data(), H5::PredType::NATIVE_DOUBLE);
        for (const char* name : {"image", "mask"}) {
            const hsize_t dims[3] = {events, 8, 10};
            const hsize_t chunk[3] = {1, 8, 10};
            H5::DSetCreatPropList create;
            create.setChunk(3, chunk);
            create.setDeflate(4);
            std::vector<std::uint8_t> pixels(events * 80);
            for (std::size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = static_cast<std::uint8_t>(i * 7 % 251);
            group.createDataSet(name, H5::PredType::STD_U8LE, H5::DataSpace(3, dims), create)
                .write(pixels.data(), H5::PredType::NATIVE_UINT8);
        }
        H5::Group traces = group.createGroup("trace");
        for (const char* name : {"fl1_median", "fl2_median", "fl3_median"}) {
            const hsize_t dims[2] = {events, kSamples};
            const hsize_t chunk[2] = {1, kSamples};
            H5::DSetCreatPropList create;
            create.setChunk(2, chunk);
            create.setDeflate(4);
            std::vector<std::int16_t> samples(events * kSamples);
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<std::int16_t>(i * 13 % 997);
            traces.createDataSet(name, H5::PredType::STD_I16LE, H5::DataSpace(2, dims), create)
                .write(samples.data(), H5::PredType::NATIVE_INT16);
        }
    });
}

std::uint64_t le64(const std::vector<char>& bytes, std::size_t at)
{
    std::uint64_t value = 0;
    std::memcpy(&value, &bytes[at], 8);
    return value;
}

// A copy of the 20,000-event file with fl1_median damaged: "outside" moves its first chunk to
// row 40,000 in the index; a number claims that many samples per event, maximum alike.
std::string damagedFile(const std::string& kind, std::uint64_t claimed)
{
    const std::string source = perEventFile(20000);
    const std::string path = Bench::benchDir() + "/tervane3_bench_stacks_" + kind + ".rtdc";
    if (QFileInfo::exists(QString::fromStdString(path)))
        return path;
    haddr_t header = HADDR_UNDEF;
    haddr_t first = HADDR_UNDEF;
    {
        Hdf5Locker lock(hdf5Mutex());
        const hid_t file = H5Fopen(source.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
        const hid_t set = H5Dopen2(file, "/events/trace/fl1_median", H5P_DEFAULT);
        H5O_info_t info{};
        if (H5Oget_info2(set, &info, H5O_INFO_BASIC) >= 0)
            header = info.addr;
        const hsize_t origin[2] = {0, 0};
        unsigned mask = 0;
        hsize_t size = 0;
        H5Dget_chunk_info_by_coord(set, origin, &mask, &first, &size);
        H5Dclose(set);
        H5Fclose(file);
    }
    std::vector<char> bytes = Test::readFileBytes(source);
    if (kind == "outside") {
        const std::size_t keySize = 8 + 8 * 3;
        const std::uint64_t row = 40000;
        for (std::size_t i = 0; i + 24 + keySize + 8 <= bytes.size(); ++i) {
            if (std::memcmp(&bytes[i], "TREE", 4) == 0 && bytes[i + 4] == 1 && bytes[i + 5] == 0
                && le64(bytes, i + 24 + keySize) == first) {
                std::memcpy(&bytes[i + 24 + 8], &row, 8);
                break;
            }
        }
    } else {
        const std::uint64_t from[4] = {20000, kSamples, 20000, kSamples};
        const std::uint64_t to[4] = {20000, claimed, 20000, claimed};
        for (std::size_t i = static_cast<std::size_t>(header); i + sizeof from <= bytes.size(); ++i) {
            if (std::memcmp(&bytes[i], from, sizeof from) == 0) {
                std::memcpy(&bytes[i], to, sizeof to);
                break;
            }
        }
    }
    Test::writeFileBytes(path, bytes);
    return path;
}

void BM_StackChecksInProcess200kEventsPerEventChunks(benchmark::State& state)
{
    const std::string file = perEventFile(200000);
    for (auto _ : state) {
        const ProbeFindings findings = probeMeasurement(file);
        if (!findings.usable) {
            state.SkipWithError("the walk did not find the file usable");
            return;
        }
    }
    state.counters["chunks"] = 5 * 200000;
}

// The probe program's verdict, start to end.
void probeVerdict(benchmark::State& state, const std::string& file, bool usable)
{
    setProbeProgram(QStringLiteral(TERVANE3_PROBE_PROGRAM));
    for (auto _ : state) {
        const ProbeVerdict verdict = probeMeasurementFile(QString::fromStdString(file));
        if ((verdict.outcome == ProbeVerdict::Outcome::Usable) != usable) {
            state.SkipWithError(("unexpected verdict: " + verdict.reason.toStdString()).c_str());
            return;
        }
    }
}

void BM_ProbeProgram200kEventsPerEventChunks(benchmark::State& state)
{
    probeVerdict(state, perEventFile(200000), true);
}

void BM_ProbeProgramChunkOutsideTrace(benchmark::State& state)
{
    probeVerdict(state, damagedFile("outside", 0), false);
}

void BM_ProbeProgramTraceClaiming13893809Samples(benchmark::State& state)
{
    probeVerdict(state, damagedFile("lying", 13893809), false);
}

void BM_ProbeProgramTraceClaiming1392528928Samples(benchmark::State& state)
{
    probeVerdict(state, damagedFile("billion", 1392528928), false);
}

} // namespace

BENCHMARK(BM_StackChecksInProcess200kEventsPerEventChunks)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProbeProgram200kEventsPerEventChunks)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ProbeProgramChunkOutsideTrace)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ProbeProgramTraceClaiming13893809Samples)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ProbeProgramTraceClaiming1392528928Samples)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

BENCHMARK_MAIN();
