// Compiles in worker processes so that a fault of the compiler (a crash, a
// hang) fails that one program instead of the engine. Up to a fixed number
// of workers compile side by side; requests beyond that wait in a queue.
// Workers are the given program (cgc --worker) or, without one, forked
// copies of this process serving requests the same way: no compilation ever
// runs in the caller's process.
//
// Each compilation has a hard wall-clock time limit from the moment it is
// sent; bytes arriving do not extend it. A worker's own start (its loading
// and the compiler's one-time set-up) is not its program's: a worker gets
// as long again for it, counted from when it was started. A worker that
// dies, stalls past the limit or answers with anything but a well-formed
// reply inside the device's bounds is killed and replaced on the next
// request. A program whose worker stalled is compiled once more by a forked
// worker (the stall may be the worker's, not the program's). A program that
// ends its worker is sent once more, for the worker to name the statement
// the compiler faults on, which it answers as a compile error of that line.
// A worker that cannot be run, or that ends (or sends anything else) before
// its ready frame, has not started: a missing shared library, a script in
// its place, a file that is no program. Its request goes to a forked worker
// at once. After FALLBACK_AFTER stalls or failed starts the program's
// workers get no more work: forked workers take every request from then on.
//
// The pool has no thread of its own: replies are collected while the caller
// waits for a ticket. Main thread only.
#pragma once

#include "platform/cg/CgWorker.h"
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
    // "--worker"); empty: forked workers only. workers: how many may run at
    // once (at least 1). timeLimitMs: how long one compilation may take.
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
    // Workers started so far, replacements and forked workers included.
    int getStartCount() const { return starts_; }
    // Forked workers started so far.
    int getForkCount() const { return forks_; }
    // True once every request goes to forked workers.
    bool isForking() const { return forking_; }

    // Called by forked workers with each request before they compile it
    // (tests stand in a compiler that faults on some program). Set before
    // the first worker forks.
    void setForkedWorkerHook(CgWorker::RequestHook hook) { forkedHook_ = hook; }

    // The worker count for this machine: one fewer than its cores, 1 to 8.
    static int defaultWorkerCount();
    // A compilation of the engine's takes milliseconds, its worker's start
    // a tenth of a second: a program still compiling after this long is
    // stuck, and the game would freeze while waiting for it. The limit is
    // the worker's processor time, so a busy machine that gives the worker
    // a small share does not stop a sound compile; a worker found asleep
    // that used (almost) no processor time since it was last looked at is
    // stuck waiting, and one still busy after HANG_FACTOR limits of wall
    // time is stopped anyway.
    static constexpr int DEFAULT_TIME_LIMIT_MS = 2500;
    static constexpr int HANG_FACTOR = 8;
    static constexpr int FALLBACK_AFTER = 2;

private:
    struct Job {
        CgTicket ticket = 0;
        CgCompileRequest request;
        std::string frame;
        int localLimit = 0;
        bool forked = false; // to a forked worker: its program's worker stalled
        // How the compiler's process ended on it, once it did: the job then
        // asks a worker for the statement it faults on.
        std::string fault;
    };
    struct Worker {
        std::unique_ptr<OsProcess> process;
        bool forked = false;
        bool busy = false;
        bool ready = false; // its ready frame came
        Job job;
        long long startedAt = 0;
        // When the job was sent, the processor time it may use, the
        // worker's processor time then, and the wall time it is stopped at
        // whatever it does.
        long long sentAt = 0;
        long long budgetMs = 0;
        long long cpuAtSend = -1;
        long long hangAt = 0;
        // When it was last looked at, and its processor time then.
        long long checkedAt = 0;
        long long cpuAtCheck = -1;
        // The next time its progress is looked at.
        long long deadline = 0;
        std::string buffer;
    };

    void dispatch();
    // An idle worker slot for a job that wants a forked worker or not; null
    // when every slot is busy.
    Worker* idleWorker(bool forked);
    bool startProcess(Worker& worker, bool forked, std::string* error);
    // Sends the job; false when it went back to the queue's front for a
    // forked worker, or failed.
    bool send(Worker& worker, Job& job);
    // Reads what a busy worker has sent; completes its job when the reply
    // is whole, fails it when the worker is gone or the reply is bad.
    void collect(Worker& worker);
    void fail(Worker& worker, const std::string& why);
    // Takes the ready frame from the front of what the worker sent.
    enum Greeting { GREETING_INCOMPLETE, GREETING_READY, GREETING_WRONG };
    Greeting takeReady(Worker& worker);
    // Reads what a worker that is not busy has sent so far and looks for
    // its ready frame there (forked workers are taken as ready).
    Greeting readyWhileIdle(Worker& worker);
    // The program's worker did not start (how: why); the job goes to a
    // forked worker, the start is counted.
    void failedStart(Job& job, const std::string& how);
    // A busy worker that did not start: its job as above.
    void notStarted(Worker& worker, const std::string& how);
    // At the worker's deadline: true when it is stuck (its processor time
    // spent, asleep with next to none used, or its hang time reached); else
    // its next deadline is set.
    bool isStuck(Worker& worker, long long now);
    void stalled(Worker& worker);
    // The worker ended while it compiled (how: in what way): the job goes
    // back to find the statement it faulted on, once.
    void faulted(Worker& worker, const std::string& how);
    void idle(Worker& worker);
    // One more stall or failed start; the FALLBACK_AFTER-th turns to forks.
    void countFailure(const std::string& what);
    void finish(CgTicket ticket, CgCompileResult result);
    static int serveForked(int fd, void* pool);

    std::vector<std::string> command_;
    int timeLimitMs_;
    std::vector<Worker> workers_;
    std::deque<Job> queue_;
    std::map<CgTicket, CgCompileResult> done_;
    std::map<CgTicket, bool> pending_; // submitted, not yet handed out
    CgTicket next_ = 1;
    int starts_ = 0;
    int forks_ = 0;
    int failures_ = 0;
    bool forking_ = false;
    bool startWarned_ = false; // the first failed start was logged
    CgWorker::RequestHook forkedHook_ = nullptr;
};
