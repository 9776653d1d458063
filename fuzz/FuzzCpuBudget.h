// A fuzz input judged by the processor time it used, not by the wall time a
// busy machine stretches it to: made at the start of LLVMFuzzerTestOneInput,
// it aborts (a finding libFuzzer keeps with its input) when the input used
// more than ORV_FUZZ_CPU_LIMIT_MS of processor time, counting this process,
// its children that have ended and the processes it names (a target's
// compile workers, with the probes they have waited for). Without the
// variable it judges nothing: the replay driver applies its own limit.
// scripts/fuzz.sh sets it from the target's SECONDS and keeps libFuzzer's
// wall-time limit only as a guard against hangs, well above it.
//
// A target that forks for its work (the Cg front end) counts user time
// only: a fork of a fuzzer grown to hundreds of megabytes costs the child
// and the parent copy-on-write page faults, system time that scales with
// the fuzzer's size, not with the input.
#pragma once

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

class FuzzCpuBudget {
public:
    using PidList = std::vector<int> (*)();
    enum class Count { UserAndSystem, UserOnly };

    explicit FuzzCpuBudget(PidList others = nullptr, Count count = Count::UserAndSystem)
        : others_(others), count_(count)
    {
        const char* limit = std::getenv("ORV_FUZZ_CPU_LIMIT_MS");
        limitSeconds_ = limit ? std::atof(limit) / 1000.0 : 0.0;
        if (limitSeconds_ > 0.0)
            start_ = snapshot();
    }

    ~FuzzCpuBudget()
    {
        if (limitSeconds_ <= 0.0)
            return;
        const Snapshot end = snapshot();
        double used = end.own - start_.own;
        // A named process that ended meanwhile and was waited for is in
        // `own` now with all its life: only its part since the start counts.
        for (const auto& before : start_.others) {
            auto after = end.others.find(before.first);
            used += after == end.others.end() ? -before.second : after->second - before.second;
        }
        for (const auto& after : end.others)
            if (!start_.others.count(after.first))
                used += after.second;
        if (used <= limitSeconds_)
            return;
        std::fprintf(stderr, "fuzz: the input took %.2f s of processor time, over the limit of %.2f s\n", used,
            limitSeconds_);
        std::abort();
    }

    FuzzCpuBudget(const FuzzCpuBudget&) = delete;
    FuzzCpuBudget& operator=(const FuzzCpuBudget&) = delete;

private:
    // User and system time of a running process and of its children it has
    // waited for (fields 14 to 17 of /proc/PID/stat: utime, stime, cutime,
    // cstime), in seconds; the user fields only when so counted.
    static double processSeconds(int pid, Count count)
    {
        std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            return 0.0;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        double ticks = 0.0;
        for (int index = 3; fields >> field && index <= 17; ++index)
            if (index >= 14 && (count == Count::UserAndSystem || index == 14 || index == 16))
                ticks += std::atof(field.c_str());
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    struct Snapshot {
        double own = 0.0;                 // this process and its ended children
        std::map<int, double> others;     // the named processes, by pid
    };

    Snapshot snapshot() const
    {
        Snapshot s;
        for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
            rusage usage {};
            if (getrusage(who, &usage) == 0) {
                s.own += usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6;
                if (count_ == Count::UserAndSystem)
                    s.own += usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
            }
        }
        if (others_)
            for (int pid : others_())
                if (pid > 0)
                    s.others[pid] = processSeconds(pid, count_);
        return s;
    }

    PidList others_;
    Count count_;
    double limitSeconds_ = 0.0;
    Snapshot start_;
};
