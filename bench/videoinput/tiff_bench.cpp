// The disk log's writer on 1280 x 1024 colour frames, in the current folder:
// - a page costs the same however many pages came before it: the last 100
//   of 2000 pages against the first 100, in CPU time of the writing thread
//   (the system's copy into its cache included) and in wall time (which
//   also holds the system's pauses once it writes its cache back to disk);
//   fwrite of the same frames shows what the system alone adds as its cache
//   fills;
// - uncompressed, against fwrite of the same bytes to the same folder, until
//   the file is closed and until it is on the disk.
// Ratios are printed one a line at the end.
#include "tiff_writer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::int32_t kWidth = 1280;
constexpr std::int32_t kHeight = 1024;
constexpr std::size_t kFrameBytes = static_cast<std::size_t>(kWidth) * kHeight * 3;
constexpr int kFramesPerRun = 100;

// Frames as a camera delivers them: each one new to the processor's caches.
constexpr std::size_t kDistinctFrames = 32;
struct Frames {
    std::vector<std::uint8_t> bytes;
    Frames() : bytes(kFrameBytes * kDistinctFrames) {
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 4096);
    }
    const std::uint8_t* operator[](int k) const { return bytes.data() + (k % kDistinctFrames) * kFrameBytes; }
    korvid::PageImage image(int k) const {
        return korvid::PageImage{(*this)[k], kFrameBytes, kWidth, kHeight, korvid::Samples::rgb};
    }
};

std::string scratchPath(const char* what) { return std::string("tiff-bench-") + what + "-" + std::to_string(getpid()); }

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Writer / fwrite throughput, one ratio per pair of runs.
struct PairedFigures {
    std::vector<double> ratios, writer, fwrite;
};

// Last 100 / first 100 of 2000 frames, one per run.
struct Ratios {
    std::vector<double> user, cpu, wall;
    std::vector<double> firstCpu, lastCpu;  // seconds of thread CPU per window
};
struct Figures {
    Ratios writerPages, fwritePages;
    PairedFigures toCache, toDisk;
};
Figures& figures() {
    static Figures all;
    return all;
}

korvid::PageInfo infoOf(int k) {
    korvid::PageInfo info;
    info.time = k / 30.0;
    info.frameNumber = static_cast<std::uint64_t>(k) + 1;
    info.relativeFrame = info.frameNumber;
    info.triggerIndex = 1;
    return info;
}

// Seconds spent on the first and on the last 100 of 2000 frames, each
// written by `write(k)`: of the thread's own work (user CPU: the writer's
// conversion, description and directory), of its CPU with the system's copy
// into its cache, and of wall time (which holds the system's pauses once it
// writes its cache back to disk).
struct Windows {
    double user[2] = {}, cpu[2] = {}, wall[2] = {};
};
double userSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec) + 1e-6 * static_cast<double>(usage.ru_utime.tv_usec);
}
template <typename Write>
Windows firstAndLast100Of2000(Write write) {
    constexpr int kPages = 2000, kWindow = 100;
    sync();  // each run starts with nothing of the last one's to write back
    Windows windows;
    double user0 = 0, cpu0 = 0, wall0 = 0;
    for (int k = 0; k <= kPages; ++k) {
        const int closing = k == kWindow ? 0 : k == kPages ? 1 : -1;
        if (closing >= 0) {
            windows.user[closing] = userSeconds() - user0;
            windows.cpu[closing] = threadSeconds() - cpu0;
            windows.wall[closing] = wallSeconds() - wall0;
        }
        if (k == 0 || k == kPages - kWindow) {
            user0 = userSeconds();
            cpu0 = threadSeconds();
            wall0 = wallSeconds();
        }
        if (k < kPages) write(k);
    }
    return windows;
}

void report(benchmark::State& state, const Windows& windows, Ratios& ratios) {
    state.counters["first100_user_ms"] = windows.user[0] * 1e3;
    state.counters["last100_user_ms"] = windows.user[1] * 1e3;
    state.counters["first100_cpu_ms"] = windows.cpu[0] * 1e3;
    state.counters["last100_cpu_ms"] = windows.cpu[1] * 1e3;
    state.counters["first100_wall_ms"] = windows.wall[0] * 1e3;
    state.counters["last100_wall_ms"] = windows.wall[1] * 1e3;
    ratios.user.push_back(windows.user[1] / windows.user[0]);
    ratios.cpu.push_back(windows.cpu[1] / windows.cpu[0]);
    ratios.wall.push_back(windows.wall[1] / windows.wall[0]);
    ratios.firstCpu.push_back(windows.cpu[0]);
    ratios.lastCpu.push_back(windows.cpu[1]);
}

void BM_PageCostFirstAndLast100Of2000(benchmark::State& state) {
    const Frames frames;
    for (auto _ : state) {
        const std::string path = scratchPath("pages") + ".tif";
        Windows windows;
        {
            korvid::TiffWriter writer(path, korvid::Compression::none, "{\"Name\":\"bench\"}");
            windows = firstAndLast100Of2000([&](int k) { writer.append(frames.image(k), infoOf(k)); });
            writer.close();
        }
        std::remove(path.c_str());
        report(state, windows, figures().writerPages);
    }
}
BENCHMARK(BM_PageCostFirstAndLast100Of2000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The same 2000 frames with fwrite: what the system's cache adds as it fills.
void BM_FwriteCostFirstAndLast100Of2000(benchmark::State& state) {
    const Frames frames;
    for (auto _ : state) {
        const std::string path = scratchPath("fwrite-pages") + ".raw";
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            state.SkipWithError("cannot create a file in the current folder");
            return;
        }
        const Windows windows = firstAndLast100Of2000([&](int k) { std::fwrite(frames[k], 1, kFrameBytes, file); });
        std::fclose(file);
        std::remove(path.c_str());
        report(state, windows, figures().fwritePages);
    }
}
BENCHMARK(BM_FwriteCostFirstAndLast100Of2000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Uncompressed throughput against fwrite of the same 100 frames to the same
// folder, in pairs: the two run back to back, the first of a pair taking
// turns, each after a sync() so that neither pays for the other's write-back,
// and the ratio is taken within each pair, so that a change of the machine's
// pace between pairs moves both. Argument 0: until the file is closed (the
// system's cache takes the bytes: the cost a recording's writer thread
// pays); 1: until the bytes are on the disk as well (fdatasync, what a long
// recording is paced by once the cache is full).
bool writeWithWriter(const std::string& path, const Frames& frames) {
    korvid::TiffWriter writer(path, korvid::Compression::none, "");
    for (int k = 0; k < kFramesPerRun; ++k) writer.append(frames.image(k), infoOf(k));
    writer.close();
    return true;
}

bool writeWithFwrite(const std::string& path, const Frames& frames) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = true;
    for (int k = 0; k < kFramesPerRun; ++k)
        written = std::fwrite(frames[k], 1, kFrameBytes, file) == kFrameBytes && written;
    return std::fclose(file) == 0 && written;
}

bool onDisk(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    const bool synced = fdatasync(fd) == 0;
    close(fd);
    return synced;
}

// Bytes per second of one write of the 100 frames, or 0 when it failed.
template <typename Write>
double throughput(Write write, const char* what, const Frames& frames, bool toDisk) {
    const std::string path = scratchPath(what);
    sync();
    const double start = wallSeconds();
    const bool written = write(path, frames) && (!toDisk || onDisk(path));
    const double seconds = wallSeconds() - start;
    std::remove(path.c_str());
    return written ? kFrameBytes * kFramesPerRun / seconds : 0;
}

void BM_WriterAgainstFwrite(benchmark::State& state) {
    const bool toDisk = state.range(0) == 1;
    const Frames frames;
    PairedFigures& paired = toDisk ? figures().toDisk : figures().toCache;
    for (auto _ : state) {
        double writer = 0, plain = 0;
        if (paired.ratios.size() % 2 == 0) {
            writer = throughput(writeWithWriter, "writer.tif", frames, toDisk);
            plain = throughput(writeWithFwrite, "fwrite.raw", frames, toDisk);
        } else {
            plain = throughput(writeWithFwrite, "fwrite.raw", frames, toDisk);
            writer = throughput(writeWithWriter, "writer.tif", frames, toDisk);
        }
        if (writer == 0 || plain == 0) {
            state.SkipWithError("cannot write a file in the current folder");
            return;
        }
        paired.ratios.push_back(writer / plain);
        paired.writer.push_back(writer);
        paired.fwrite.push_back(plain);
    }
    state.counters["writer_MBps"] = median(paired.writer) / 1e6;
    state.counters["fwrite_MBps"] = median(paired.fwrite) / 1e6;
    state.counters["ratio"] = median(paired.ratios);
}
BENCHMARK(BM_WriterAgainstFwrite)->Arg(0)->Arg(1)->Iterations(7)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Figures& f = figures();
    if (!f.writerPages.user.empty())
        std::printf(
            "TIFF page cost, last 100 of 2000 frames / first 100: %.2f in the writer's own CPU time (user), "
            "%.2f with the system's (thread CPU), %.2f in wall time\n",
            median(f.writerPages.user), median(f.writerPages.cpu), median(f.writerPages.wall));
    if (!f.fwritePages.user.empty())
        std::printf(
            "fwrite of the same frames, last 100 / first 100: %.2f thread CPU, %.2f wall "
            "(what the system adds as its cache fills)\n",
            median(f.fwritePages.cpu), median(f.fwritePages.wall));
    if (!f.writerPages.user.empty() && !f.fwritePages.user.empty())
        std::printf(
            "TIFF writer / fwrite, thread CPU of the same 100 frames: first 100 %.2f (%.0f and %.0f ms), "
            "last 100 of 2000 %.2f (%.0f and %.0f ms)\n",
            median(f.writerPages.firstCpu) / median(f.fwritePages.firstCpu), median(f.writerPages.firstCpu) * 1e3,
            median(f.fwritePages.firstCpu) * 1e3, median(f.writerPages.lastCpu) / median(f.fwritePages.lastCpu),
            median(f.writerPages.lastCpu) * 1e3, median(f.fwritePages.lastCpu) * 1e3);
    const struct {
        const PairedFigures& figures;
        const char* until;
    } paired[] = {{f.toCache, "closed (in the system's cache)"}, {f.toDisk, "on the disk (fdatasync)"}};
    for (const auto& run : paired)
        if (!run.figures.ratios.empty())
            std::printf(
                "TIFF writer throughput (uncompressed) / fwrite of the same bytes, until %s: %.2f "
                "(median of %zu pairs, from %.2f to %.2f; %.0f and %.0f MB/s)\n",
                run.until, median(run.figures.ratios), run.figures.ratios.size(),
                *std::min_element(run.figures.ratios.begin(), run.figures.ratios.end()),
                *std::max_element(run.figures.ratios.begin(), run.figures.ratios.end()),
                median(run.figures.writer) / 1e6, median(run.figures.fwrite) / 1e6);
    return 0;
}
