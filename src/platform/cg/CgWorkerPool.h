// Compiles in worker processes so that a fault of the compiler (a crash, a
// hang) fails that one program instead of the engine. Up to a fixed number
// of workers compile side by side; requests beyond that wait in a queue.
// A worker that dies, stalls past the time limit or answers with anything
// but a well-formed reply is killed and replaced on the next request. The
// pool has no thread of its own: replies are collected while the caller
// waits for a ticket. Main thread only.
#pragma once

#include "platform/cg/ICgCompiler.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class OsProcess;

class CgWorkerPool : public ICgCompiler {
public:
    // command: the worker program and its arguments (for instance cgc and
    // "--worker"). workers: how many may run at once (at least 1).
    // timeLimitMs: how long one compilation may take.
    CgWorkerPool(const std::vector<std::string>& command, int workers, int timeLimitMs);
    ~CgWorkerPool() override;
    CgWorkerPool(const CgWorkerPool&) = delete;
    CgWorkerPool& operator=(const CgWorkerPool&) = delete;

    CgTicket submit(const CgCompileRequest& request) override;
    CgCompileResult wait(CgTicket ticket) override;

    // Starts up to count workers (within the limit) before there are
    // requests, so that their one-time set-up overlaps other work; gives
    // how many are running. Workers are otherwise started as requests
    // queue up, never more than the requests waiting.
    int startWorkers(int count);

    int getWorkerLimit() const { return static_cast<int>(workers_.size()); }
    // Process ids of the running workers (0 for a slot without one); for
    // tests that end a worker from outside.
    std::vector<int> getWorkerPids() const;
    // Workers started so far, replacements included.
    int getStartCount() const { return starts_; }

    // The worker count for this machine: one fewer than its cores, 1 to 8.
    static int defaultWorkerCount();
    static constexpr int DEFAULT_TIME_LIMIT_MS = 30000;

private:
    struct Job {
        CgTicket ticket = 0;
        std::string frame;
        std::string sourceName;
    };
    struct Worker {
        std::unique_ptr<OsProcess> process;
        bool busy = false;
        Job job;
        long long deadline = 0;
        std::string buffer;
    };

    void dispatch();
    bool send(Worker& worker, Job& job);
    // Reads what a busy worker has sent; completes its job when the reply
    // is whole, fails it when the worker is gone or the reply is bad.
    void collect(Worker& worker);
    void fail(Worker& worker, const std::string& why);
    void finish(CgTicket ticket, CgCompileResult result);

    std::vector<std::string> command_;
    int timeLimitMs_;
    std::vector<Worker> workers_;
    std::deque<Job> queue_;
    std::map<CgTicket, CgCompileResult> done_;
    std::map<CgTicket, bool> pending_; // submitted, not yet handed out
    CgTicket next_ = 1;
    int starts_ = 0;
};
