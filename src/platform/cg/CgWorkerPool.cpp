// The worker-process compiler back end: dispatch, reply collection,
// deadlines, replacement of failed workers and the turn to forked workers.
#include "platform/cg/CgWorkerPool.h"

#include "platform/cg/CgReplyBounds.h"
#include "platform/cg/CgWireFormat.h"
#include "platform/os/OsMessages.h"
#include "platform/os/OsProcess.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <thread>

namespace {

constexpr int SEND_TIMEOUT_MS = 5000;
// Follows the command's name or "compiler process" in a message, so it starts in the middle of a
// sentence.
const char* const NOT_A_WORKER = "sent something else than a compile worker's ready frame";

// The common form of a failure that is not the source's own compile error: name and reason in the
// listing, as in "water.cg (why)", and no program.
CgCompileResult failure(const std::string& sourceName, const std::string& why)
{
    CgCompileResult result;
    result.error = CG_COMPILER_FAILED_ERROR;
    result.listing = (sourceName.empty() ? std::string("(unnamed source)") : sourceName) + " (" + why + ")";
    return result;
}

std::string programName(const std::string& sourceName)
{
    return sourceName.empty() ? std::string("a shader program") : sourceName;
}

} // namespace

// An empty command means forked workers from the start. command_[0] is read only on paths of
// workers that are not forked, which such a pool does not start. The slots start without
// processes; startWorkers() or the first request fills them.
CgWorkerPool::CgWorkerPool(const std::vector<std::string>& command, int workers, int timeLimitMs)
    : command_(command), timeLimitMs_(timeLimitMs > 0 ? timeLimitMs : DEFAULT_TIME_LIMIT_MS),
      workers_(static_cast<size_t>(std::max(1, workers))), forking_(command.empty())
{
}

CgWorkerPool::~CgWorkerPool() = default; // each OsProcess kills and reaps its child

int CgWorkerPool::defaultWorkerCount()
{
    // hardware_concurrency() may answer 0 when it cannot tell; the -1 that results is raised to 1.
    // Four cores give 3 workers, sixteen give 8.
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::min(8, std::max(1, cores - 1));
}

std::vector<int> CgWorkerPool::getWorkerPids() const
{
    std::vector<int> pids;
    // A slot without a running process gives 0, so positions in the list match the slots.
    for (const Worker& worker : workers_)
        pids.push_back(worker.process && worker.process->isStarted() ? worker.process->getPid() : 0);
    return pids;
}

// Runs in the forked child on its own copy of the pool, so it sees forkedHook_ as it was at the
// fork. One descriptor serves both directions.
int CgWorkerPool::serveForked(int fd, void* pool)
{
    return CgWorker::serve(fd, fd, static_cast<CgWorkerPool*>(pool)->forkedHook_);
}

CgTicket CgWorkerPool::submit(const CgCompileRequest& request)
{
    Job job;
    const CgTicket ticket = next_++;
    job.ticket = ticket;
    job.request = request;
    // Only faulted() asks for a statement search; a value the caller left here is dropped before
    // the frame is encoded.
    job.request.faultSearchMs = 0;
    job.frame = CgWireFormat::encodeRequest(job.ticket, job.request);
    job.localLimit = CgReplyBounds::localLimit(request);
    // The ticket stays in pending_ until wait() hands its result out, even if dispatch() below
    // already finishes the job with a failure.
    pending_[job.ticket] = true;
    queue_.push_back(std::move(job));
    dispatch();
    return ticket;
}

// Every job ends here, with a reply or a failure; wait() picks the result up from done_ by ticket.
void CgWorkerPool::finish(CgTicket ticket, CgCompileResult result) { done_[ticket] = std::move(result); }

// Counts failed starts and stalls of the compiler program together, and a success in between does
// not lower the count. At FALLBACK_AFTER the pool turns to forked workers. Callers clear their own
// slot first.
void CgWorkerPool::countFailure(const std::string& what)
{
    if (forking_)
        return;
    if (++failures_ < FALLBACK_AFTER)
        return;
    forking_ = true;
    OsMessages::write("Warning: the shader compiler " + command_[0] + " " + what +
                      "; shaders are compiled in child processes of the engine from now on\n");
    // Idle workers of the program are let go at once; busy ones finish.
    for (Worker& worker : workers_) {
        // A busy worker keeps its process because its job still waits for a reply; idleWorker()
        // lets it go later when a forked one is wanted.
        if (!worker.busy && worker.process && !worker.forked)
            worker.process.reset();
    }
}

// Clears the buffer and the ready flag with the old process, so that bytes of the former worker
// are not taken for the new one's greeting. On false the caller must reset the slot's process.
bool CgWorkerPool::startProcess(Worker& worker, bool forked, std::string* error)
{
    worker.process.reset(new OsProcess());
    worker.forked = forked;
    worker.ready = false;
    worker.buffer.clear();
    // Taken before the start, so that the time spent starting counts in the deadline send() sets.
    worker.startedAt = OsProcess::nowMs();
    ++starts_;
    if (forked) {
        ++forks_;
        return worker.process->startFork(&CgWorkerPool::serveForked, this, error);
    }
    return worker.process->start(command_, error);
}

// Keeps the process for the next request, with its compiler already set up. It is watched
// meanwhile so that its end is noticed; send() takes the watch off again.
void CgWorkerPool::idle(Worker& worker)
{
    worker.busy = false;
    worker.buffer.clear();
    if (worker.process && worker.process->isStarted())
        worker.process->watch();
}

// Sends the job back to be compiled by a forked worker, at the front so that it keeps its turn.
// The job is moved from, and the caller must not use it again. Only the first failed start is
// reported.
void CgWorkerPool::failedStart(Job& job, const std::string& how)
{
    if (!startWarned_ && !forking_)
        OsMessages::write("Warning: the shader compiler " + how + "\n");
    startWarned_ = true;
    countFailure("does not start");
    job.forked = true;
    queue_.push_front(std::move(job));
}

// For a worker that already held a job but ended, or sent something else, before its ready frame.
void CgWorkerPool::notStarted(Worker& worker, const std::string& how)
{
    worker.process.reset();
    worker.busy = false;
    worker.buffer.clear();
    Job job = std::move(worker.job);
    // There is no further kind of worker to turn to after a forked one, so the job ends here
    // instead of going round again.
    if (worker.forked || job.forked) {
        finish(job.ticket, failure(job.request.sourceName, "compiler process " + how));
        return;
    }
    failedStart(job, command_[0] + " " + how);
}

// Looks for the ready frame at the front of the buffer. An incomplete one is left there for the
// next read to extend.
CgWorkerPool::Greeting CgWorkerPool::takeReady(Worker& worker)
{
    uint32_t length = 0;
    const CgWireFormat::HeaderStatus status =
        CgWireFormat::readHeader(worker.buffer.data(), worker.buffer.size(), length);
    if (status == CgWireFormat::HEADER_BAD)
        return GREETING_WRONG;
    // The header alone is not enough: with a payload of 5 bytes the buffer must hold 17.
    if (status == CgWireFormat::HEADER_INCOMPLETE || worker.buffer.size() < CgWireFormat::HEADER_SIZE + length)
        return GREETING_INCOMPLETE;
    if (!CgWireFormat::decodeReady(worker.buffer.data() + CgWireFormat::HEADER_SIZE, length))
        return GREETING_WRONG;
    // Removes the greeting alone, since the start of a reply may already stand behind it.
    worker.buffer.erase(0, CgWireFormat::HEADER_SIZE + length);
    worker.ready = true;
    return GREETING_READY;
}

CgWorkerPool::Greeting CgWorkerPool::readyWhileIdle(Worker& worker)
{
    // A forked worker passes without a read: its ready frame may still be in the channel, and
    // collect() takes it later because worker.ready is still false.
    if (worker.forked || worker.ready)
        return GREETING_READY;
    char chunk[256];
    long n;
    // Stops when nothing more can be read now or the worker has ended; the caller tells these
    // apart through unwatch() or reap().
    while ((n = worker.process->readSome(chunk, sizeof(chunk))) > 0) {
        worker.buffer.append(chunk, static_cast<size_t>(n));
        if (takeReady(worker) != GREETING_INCOMPLETE)
            break;
    }
    // After a wrong greeting takeReady() sees the same bytes again and repeats its answer.
    return worker.ready ? GREETING_READY : takeReady(worker);
}

// Hands the job to the worker in this slot, starting a process if there is none. True means the
// worker holds the job; false means it was finished with a failure or queued again. Either way the
// caller's job is spent.
bool CgWorkerPool::send(Worker& worker, Job& job)
{
    // A worker that ended while idle was reaped when it died; it is found
    // out here and replaced. One that had not said it was ready (started
    // ahead, before any request) did not start.
    if (worker.process && worker.process->isStarted()) {
        // The greeting is read before the end is looked into: a worker that said it was ready and
        // died afterwards is simply replaced, without counting as a failed start.
        const Greeting greeting = readyWhileIdle(worker);
        const bool ended = !worker.process->unwatch();
        const std::string how = ended ? worker.process->reap() : std::string();
        if (ended || greeting == GREETING_WRONG)
            worker.process.reset();
        if (greeting == GREETING_WRONG) {
            failedStart(job, command_[0] + " " + NOT_A_WORKER);
            return false;
        }
        if (ended && greeting != GREETING_READY) {
            failedStart(job, command_[0] + " ended before it served (" + how + ")");
            return false;
        }
    }
    const bool forked = forking_ || job.forked;
    // The second attempt is for a worker that served before but refuses the write now: it is
    // dropped and a new one gets the same frame.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!worker.process || !worker.process->isStarted()) {
            std::string error;
            if (!startProcess(worker, forked, &error)) {
                worker.process.reset();
                if (forked) {
                    // A fork that fails leaves nothing else to try, so the job ends with the
                    // reason.
                    finish(job.ticket, failure(job.request.sourceName, "cannot start a compiler process: " + error));
                    return false;
                }
                // The program cannot start (a folder, a text file, no memory
                // for it): a forked worker compiles this one instead.
                if (!startWarned_ && !forking_)
                    OsMessages::write("Warning: cannot start the shader compiler: " + error + "\n");
                startWarned_ = true;
                job.forked = true;
                countFailure("cannot start");
                queue_.push_front(std::move(job));
                return false;
            }
        }
        if (worker.process->writeAll(job.frame.data(), job.frame.size(), SEND_TIMEOUT_MS)) {
            worker.busy = true;
            // A new worker's start counts within one more limit.
            const long long now = OsProcess::nowMs();
            // With a limit of 1000 ms, a worker started at 0 and sent to at 100 has until 2000;
            // one started long ago and sent to at 50000 has until 51000.
            worker.deadline = std::max(now, worker.startedAt + timeLimitMs_) + timeLimitMs_;
            worker.sentAt = now;
            worker.budgetMs = worker.deadline - now;
            worker.cpuAtSend = worker.process->cpuTimeMs();
            // The wall time no extension in isStuck() goes beyond, however little processor time
            // the worker gets.
            worker.hangAt = now + HANG_FACTOR * worker.budgetMs;
            worker.checkedAt = now;
            worker.cpuAtCheck = worker.cpuAtSend;
            // Moved last, once the frame is written. The worker keeps the job so that a fault or a
            // stall can queue it again.
            worker.job = std::move(job);
            return true;
        }
        // A new worker that went away before it took its first request (one
        // that ends at once, such as a program missing a library) did not
        // start; one that served before is replaced once.
        if (readyWhileIdle(worker) != GREETING_READY) {
            const std::string how = worker.process->reap();
            worker.process.reset();
            failedStart(job, command_[0] + " ended before it served (" + how + ")");
            return false;
        }
        worker.process.reset();
    }
    finish(job.ticket, failure(job.request.sourceName, "the compiler process does not take requests"));
    return false;
}

// Starts workers ahead of any request and returns how many run, busy ones included. Their ready
// frames stay unread until send() or collect() looks. A failed start is neither reported nor
// counted here.
int CgWorkerPool::startWorkers(int count)
{
    int running = 0;
    for (Worker& worker : workers_) {
        if (running >= count)
            break;
        if (!worker.process || !worker.process->isStarted()) {
            std::string error;
            if (!startProcess(worker, forking_, &error)) {
                worker.process.reset();
                break; // the first request reports why
            }
            worker.process->watch();
        }
        ++running;
    }
    return running;
}

CgWorkerPool::Worker* CgWorkerPool::idleWorker(bool forked)
{
    // A running worker of the wanted kind first; then an empty slot, whose
    // new worker pays the compiler's set-up; last a worker of the other kind,
    // let go for one of the wanted kind.
    Worker* empty = nullptr;
    Worker* other = nullptr;
    for (Worker& worker : workers_) {
        if (worker.busy)
            continue;
        const bool running = worker.process && worker.process->isStarted();
        if (running && worker.forked == forked)
            return &worker;
        if (!running && !empty)
            empty = &worker;
        if (running && worker.forked != forked && !other)
            other = &worker;
    }
    if (empty)
        return empty;
    // Only the process goes; send() finds the slot empty and starts one of the wanted kind in it.
    if (other)
        other->process.reset();
    return other;
}

// Fills idle workers from the front of the queue until either runs out; replies are read only in
// wait().
void CgWorkerPool::dispatch()
{
    while (!queue_.empty()) {
        Worker* worker = idleWorker(forking_ || queue_.front().forked);
        if (!worker)
            return;
        // Taken off the queue before send(), which may put it back in front marked as forked. The
        // loop then picks it up again, and a forked start that fails finishes it, so this ends.
        Job job = std::move(queue_.front());
        queue_.pop_front();
        send(*worker, job);
    }
}

// Ends the job and drops the process as well, since what else may come from it cannot be matched
// to a later request.
void CgWorkerPool::fail(Worker& worker, const std::string& why)
{
    finish(worker.job.ticket, failure(worker.job.request.sourceName, why));
    worker.process.reset();
    worker.busy = false;
    worker.buffer.clear();
}

// Asked once the deadline has passed: true to stop the worker, false after moving the deadline on.
// Wall time alone would condition a compile on how busy the machine is, so processor time decides
// where it can be read.
bool CgWorkerPool::isStuck(Worker& worker, long long now)
{
    // A statement search waits for its own children: only its wall time
    // tells (the worker bounds the search by its own clock too).
    if (!worker.job.fault.empty() || worker.cpuAtSend < 0 || now >= worker.hangAt)
        return true;
    const long long cpu = worker.process->cpuTimeMs();
    if (cpu < 0)
        return true;
    // The budget is spent in processor time: with 1000 ms granted and 400 used, the worker has 600
    // left even though its deadline went by.
    const long long used = cpu - worker.cpuAtSend;
    if (used >= worker.budgetMs)
        return true;
    // Asleep, having computed under a tenth of the time since it was last
    // looked at: not slowed by the machine (it would be runnable) but
    // waiting for something that does not come.
    if (worker.process->isWaiting() && (cpu - worker.cpuAtCheck) * 10 < now - worker.checkedAt)
        return true;
    // The window starts anew at each look, so a worker that computed early and sleeps now is still
    // found out: 50 ms computed in a window of 600 is under a tenth.
    worker.checkedAt = now;
    worker.cpuAtCheck = cpu;
    // The rest of the budget is the earliest it could be used up by one thread. The floor of 50 ms
    // keeps wait() from looking again at once when little is left.
    worker.deadline = now + std::max(50LL, worker.budgetMs - used);
    return false;
}

// The process is dropped first, which stops it. Then a search ends with the fault that began it, a
// forked compile ends as a failure, and a compile by the program gets one more try in a forked
// worker.
void CgWorkerPool::stalled(Worker& worker)
{
    const std::string limit = std::to_string(timeLimitMs_) + " ms";
    worker.process.reset();
    worker.busy = false;
    worker.buffer.clear();
    Job job = std::move(worker.job);
    if (!job.fault.empty()) {
        // Looking for the statement took too long: the fault stands.
        finish(job.ticket, failure(job.request.sourceName, "compiler process " + job.fault));
        return;
    }
    if (worker.forked || job.forked) {
        finish(job.ticket, failure(job.request.sourceName, "the compiler took more than " + limit + " on it and was stopped"));
        return;
    }
    OsMessages::write("Warning: the shader compiler stalled past " + limit + " on " + programName(job.request.sourceName) +
                      ", compiling it again in a child process of the engine\n");
    countFailure("stalled " + std::to_string(FALLBACK_AFTER) + " times");
    job.forked = true;
    queue_.push_front(std::move(job));
}

// For a worker that was ready and ended without a whole reply. The first time, the job goes out
// again as a search for the statement; an end during that search finishes it with the first
// fault's text. This does not count towards FALLBACK_AFTER.
void CgWorkerPool::faulted(Worker& worker, const std::string& how)
{
    if (!worker.job.fault.empty()) {
        fail(worker, "compiler process " + worker.job.fault);
        return;
    }
    worker.process.reset();
    worker.busy = false;
    worker.buffer.clear();
    Job job = std::move(worker.job);
    job.fault = how;
    // Half the limit: the worker that takes it may be a new one, and the
    // pieces are many small compiles.
    job.request.faultSearchMs = std::max(1, timeLimitMs_ / 2);
    // The old frame still says 0 for the search time, so it is encoded again; the ticket stays the
    // same.
    job.frame = CgWireFormat::encodeRequest(job.ticket, job.request);
    queue_.push_front(std::move(job));
}

// Reads what has come and returns when there is no more for now, or when the job is settled. Part
// of a frame stays in the buffer for the next call.
void CgWorkerPool::collect(Worker& worker)
{
    char chunk[65536];
    for (;;) {
        long n = worker.process->readSome(chunk, sizeof(chunk));
        // -1 means nothing to read at present; the other values that are not positive mean the
        // channel has ended.
        if (n == -1)
            break;
        if (n <= 0) {
            // The worker ended before its reply was whole.
            std::string how = worker.process->reap();
            if (!worker.ready)
                notStarted(worker, "ended before it served (" + how + ")");
            else
                faulted(worker, how);
            return;
        }
        worker.buffer.append(chunk, static_cast<size_t>(n));
        if (!worker.ready) {
            const Greeting greeting = takeReady(worker);
            if (greeting == GREETING_WRONG) {
                notStarted(worker, NOT_A_WORKER);
                return;
            }
            // Once the greeting is complete the code goes on below, as the reply may have come in
            // the same chunk.
            if (greeting == GREETING_INCOMPLETE)
                continue;
        }
        uint32_t length = 0;
        const CgWireFormat::HeaderStatus status =
            CgWireFormat::readHeader(worker.buffer.data(), worker.buffer.size(), length);
        if (status == CgWireFormat::HEADER_BAD) {
            fail(worker, "the compiler process sent no reply it could have meant");
            return;
        }
        if (status == CgWireFormat::HEADER_INCOMPLETE)
            continue;
        const size_t whole = CgWireFormat::HEADER_SIZE + length;
        if (worker.buffer.size() < whole)
            continue;
        uint64_t id = 0;
        CgCompileResult result;
        // A worker holds one job at a time, so bytes beyond the frame, or another ticket's id,
        // cannot belong to a proper reply.
        if (worker.buffer.size() != whole ||
            !CgWireFormat::decodeReply(worker.buffer.data() + CgWireFormat::HEADER_SIZE, length, id, result) ||
            id != worker.job.ticket) {
            fail(worker, "the compiler process sent no reply it could have meant");
            return;
        }
        std::string why;
        // A reply can be well formed and still not fit the request, so it is also held to the
        // limit submit() worked out.
        if (!CgReplyBounds::check(result, worker.job.localLimit, &why)) {
            fail(worker, "the compiler process sent " + why);
            return;
        }
        // During a search only CG_COMPILER_ERROR carries a statement in its listing.
        if (!worker.job.fault.empty() && result.error != CG_COMPILER_ERROR) {
            // No statement found: the fault is the whole program's.
            finish(worker.job.ticket, failure(worker.job.request.sourceName, "compiler process " + worker.job.fault));
        } else {
            finish(worker.job.ticket, std::move(result));
        }
        idle(worker);
        return;
    }
}

// Drives the whole pool while it waits: results for other tickets are collected into done_ too. A
// ticket can be waited for once; a second call finds it gone from pending_ and gets the error
// below.
CgCompileResult CgWorkerPool::wait(CgTicket ticket)
{
    if (!pending_.count(ticket)) {
        CgCompileResult unknown;
        unknown.error = CG_INVALID_ARGUMENT_ERROR;
        unknown.listing = "error: no such compilation\n";
        return unknown;
    }
    for (;;) {
        auto found = done_.find(ticket);
        if (found != done_.end()) {
            CgCompileResult result = std::move(found->second);
            done_.erase(found);
            pending_.erase(ticket);
            return result;
        }
        // Jobs that faulted() or stalled() put back, and those that found no idle worker, go out
        // here.
        dispatch();
        std::vector<pollfd> fds;
        std::vector<Worker*> busy;
        long long soonest = -1;
        for (Worker& worker : workers_) {
            if (!worker.busy)
                continue;
            // fds and busy are filled in step, so one index serves both below.
            fds.push_back(pollfd{worker.process->getFd(), POLLIN, 0});
            busy.push_back(&worker);
            if (soonest < 0 || worker.deadline < soonest)
                soonest = worker.deadline;
        }
        if (busy.empty()) {
            if (queue_.empty() && !done_.count(ticket))
                finish(ticket, failure(std::string(), "the compilation was lost"));
            continue; // dispatch finished (or failed) the rest
        }
        const long long left = std::max(0LL, soonest - OsProcess::nowMs());
        // Wakes at the earliest deadline, or after a second at most; a deadline already past gives
        // 0 and no wait.
        poll(fds.data(), fds.size(), static_cast<int>(std::min(left, 1000LL)));
        for (size_t i = 0; i < busy.size(); ++i) {
            // Any event will do, a hang-up included: collect() then reads the end of the channel
            // and settles the job.
            if (fds[i].revents)
                collect(*busy[i]);
        }
        const long long now = OsProcess::nowMs();
        for (Worker* worker : busy) {
            // Replies were collected first, so one that arrived right at the deadline still
            // counts. busy is tested again because collect() may have freed the worker and reset
            // its process.
            if (worker->busy && now >= worker->deadline && isStuck(*worker, now))
                stalled(*worker);
        }
    }
}
