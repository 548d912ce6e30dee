// The I/O floor of a scan: for each file of a list, open it, copy the byte ranges a scan
// must read into memory (pread into one buffer), and close it, on N threads taking the
// files in turn. Nothing is parsed, so no scan of the same files and ranges can be faster.
// The list (bench/io_floor.sh makes it from a traced scan) has one file a line:
//   PATH<TAB>START-END[,START-END...]     (END exclusive; a file without ranges: PATH<TAB>)
// Usage: io_floor LIST [THREADS]   (default 1; prints the files, the ranges and the bytes)
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct FileRanges {
    std::string path;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
};

std::vector<FileRanges> readList(const char* name) {
    std::vector<FileRanges> files;
    std::ifstream in(name);
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.rfind('\t');
        if (tab == std::string::npos) continue;
        FileRanges f{line.substr(0, tab), {}};
        const char* p = line.c_str() + tab + 1;
        while (*p) {
            char* end;
            const uint64_t a = std::strtoull(p, &end, 10);
            if (*end != '-') break;
            const uint64_t b = std::strtoull(end + 1, &end, 10);
            if (b > a) f.ranges.emplace_back(a, b);
            p = *end == ',' ? end + 1 : end;
        }
        files.push_back(std::move(f));
    }
    return files;
}

constexpr size_t kBuffer = size_t(1) << 20;  // larger ranges are copied a MiB at a time

uint64_t copyRanges(const FileRanges& f, std::vector<char>& buffer) {
    const int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    uint64_t copied = 0;
    for (auto [at, end] : f.ranges) {
        while (at < end) {
            const size_t want = size_t(std::min<uint64_t>(end - at, kBuffer));
            const ssize_t got = ::pread(fd, buffer.data(), want, off_t(at));
            if (got <= 0) break;
            at += uint64_t(got);
            copied += uint64_t(got);
        }
    }
    ::close(fd);
    return copied;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: io_floor LIST [THREADS]\n");
        return 2;
    }
    const std::vector<FileRanges> files = readList(argv[1]);
    const unsigned threads = argc > 2 ? unsigned(std::max(1, std::atoi(argv[2]))) : 1;
    std::atomic<size_t> next{0};
    std::atomic<uint64_t> total{0};
    auto work = [&] {
        std::vector<char> buffer(kBuffer);
        uint64_t copied = 0;
        for (size_t i; (i = next.fetch_add(1)) < files.size();)
            copied += copyRanges(files[i], buffer);
        total += copied;
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    size_t ranges = 0;
    for (const auto& f : files) ranges += f.ranges.size();
    std::printf("%zu files, %zu ranges, %llu bytes\n", files.size(), ranges,
                static_cast<unsigned long long>(total.load()));
    return 0;
}
