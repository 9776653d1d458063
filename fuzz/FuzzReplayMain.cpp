// Replays fuzz inputs without libFuzzer: every file named on the command line,
// and every regular file below every folder named there, goes once through
// the target's LLVMFuzzerTestOneInput, in name order. The test command runs
// each target's corpus this way in the normal build, so every past finding
// stays guarded; a crash, a trap or a sanitizer report fails the run.
// With --cpu-limit-ms=MILLISECONDS an input that costs more processor time than that
// fails the run too: the fuzzer gives each input a time limit, and a seed near
// it makes the fuzzer stop while it loads its corpus instead of fuzzing.
// Processor time, not wall time, so a busy machine does not fail the run.
#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace fs = std::filesystem;

namespace {

// Processor time of this process and of its children that have ended
// (compile workers, where a target uses them), user and system together.
double processorSeconds()
{
    double seconds = 0.0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage {};
        if (getrusage(who, &usage) == 0)
            seconds += usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const char* const limitOption = "--cpu-limit-ms=";
    double cpuLimit = 0.0;
    int first = 1;
    if (argc > 1 && std::strncmp(argv[1], limitOption, std::strlen(limitOption)) == 0) {
        cpuLimit = std::atof(argv[1] + std::strlen(limitOption)) / 1000.0;
        first = 2;
    }
    if (argc <= first) {
        std::fprintf(stderr, "usage: %s [--cpu-limit-ms=MILLISECONDS] FILE_OR_FOLDER...\n", argv[0]);
        return 2;
    }
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);

    std::vector<fs::path> inputs;
    for (int i = first; i < argc; ++i) {
        std::error_code error;
        const fs::path path(argv[i]);
        if (fs::is_directory(path, error)) {
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path, error))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
        } else if (fs::is_regular_file(path, error)) {
            inputs.push_back(path);
        } else {
            std::fprintf(stderr, "%s: no such file or folder\n", argv[i]);
            return 2;
        }
    }
    // An empty corpus would pass without testing anything.
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs found\n");
        return 2;
    }
    std::sort(inputs.begin(), inputs.end());

    int slow = 0;
    for (const fs::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "%s: cannot read\n", input.c_str());
            return 2;
        }
        std::fprintf(stderr, "replaying %s (%zu bytes)\n", input.c_str(), bytes.size());
        // A copy of exactly the input's size, so an over-read past the end
        // is caught by the sanitizer build as it is by libFuzzer.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() ? bytes.size() : 1]);
        std::copy(bytes.begin(), bytes.end(), copy.get());
        const double before = processorSeconds();
        LLVMFuzzerTestOneInput(copy.get(), bytes.size());
        const double spent = processorSeconds() - before;
        if (cpuLimit > 0.0 && spent > cpuLimit) {
            std::fprintf(stderr, "%s: took %.2f s of processor time, over the replay's limit of %.2f s\n",
                         input.c_str(), spent, cpuLimit);
            ++slow;
        }
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return slow == 0 ? 0 : 1;
}
