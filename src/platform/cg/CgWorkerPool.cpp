// The worker-process compiler back end: dispatch, reply collection,
// deadlines and replacement of failed workers.
#include "platform/cg/CgWorkerPool.h"

#include "platform/cg/CgWireFormat.h"
#include "platform/os/OsProcess.h"

#include <algorithm>
#include <poll.h>
#include <thread>

namespace {

constexpr int SEND_TIMEOUT_MS = 5000;

CgCompileResult failure(const std::string& sourceName, const std::string& why)
{
    CgCompileResult result;
    result.error = CG_COMPILER_FAILED_ERROR;
    result.listing = (sourceName.empty() ? std::string("(unnamed source)") : sourceName) + " (" + why + ")";
    return result;
}

} // namespace

CgWorkerPool::CgWorkerPool(const std::vector<std::string>& command, int workers, int timeLimitMs)
    : command_(command), timeLimitMs_(timeLimitMs > 0 ? timeLimitMs : DEFAULT_TIME_LIMIT_MS),
      workers_(static_cast<size_t>(std::max(1, workers)))
{
}

CgWorkerPool::~CgWorkerPool() = default; // each OsProcess kills and reaps its child

int CgWorkerPool::defaultWorkerCount()
{
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::min(8, std::max(1, cores - 1));
}

std::vector<int> CgWorkerPool::getWorkerPids() const
{
    std::vector<int> pids;
    for (const Worker& worker : workers_)
        pids.push_back(worker.process && worker.process->isStarted() ? worker.process->getPid() : 0);
    return pids;
}

CgTicket CgWorkerPool::submit(const CgCompileRequest& request)
{
    Job job;
    const CgTicket ticket = next_++;
    job.ticket = ticket;
    job.frame = CgWireFormat::encodeRequest(job.ticket, request);
    job.sourceName = request.sourceName;
    pending_[job.ticket] = true;
    queue_.push_back(std::move(job));
    dispatch();
    return ticket;
}

void CgWorkerPool::finish(CgTicket ticket, CgCompileResult result) { done_[ticket] = std::move(result); }

bool CgWorkerPool::send(Worker& worker, Job& job)
{
    // A worker that ended while idle is found out here and replaced once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!worker.process || !worker.process->isStarted()) {
            worker.process.reset(new OsProcess());
            std::string error;
            ++starts_;
            if (!worker.process->start(command_, &error)) {
                finish(job.ticket, failure(job.sourceName, "cannot start the compiler process: " + error));
                return false;
            }
        }
        if (worker.process->writeAll(job.frame.data(), job.frame.size(), SEND_TIMEOUT_MS)) {
            worker.busy = true;
            worker.deadline = OsProcess::nowMs() + timeLimitMs_;
            worker.buffer.clear();
            worker.job = std::move(job);
            return true;
        }
        worker.process->kill();
    }
    finish(job.ticket, failure(job.sourceName, "the compiler process does not take requests"));
    return false;
}

int CgWorkerPool::startWorkers(int count)
{
    int running = 0;
    for (Worker& worker : workers_) {
        if (running >= count)
            break;
        if (!worker.process || !worker.process->isStarted()) {
            std::unique_ptr<OsProcess> process(new OsProcess());
            std::string error;
            ++starts_;
            if (!process->start(command_, &error))
                break; // the first request reports why
            worker.process = std::move(process);
        }
        ++running;
    }
    return running;
}

void CgWorkerPool::dispatch()
{
    // Idle workers already running take jobs first; a new worker (and its
    // one-time set-up) is started only for a job none of them can take.
    for (int pass = 0; pass < 2; ++pass) {
        for (Worker& worker : workers_) {
            if (queue_.empty())
                return;
            if (worker.busy)
                continue;
            const bool running = worker.process && worker.process->isStarted();
            if (running != (pass == 0))
                continue;
            Job job = std::move(queue_.front());
            queue_.pop_front();
            send(worker, job);
        }
    }
}

void CgWorkerPool::fail(Worker& worker, const std::string& why)
{
    finish(worker.job.ticket, failure(worker.job.sourceName, why));
    worker.process->kill();
    worker.busy = false;
    worker.buffer.clear();
}

void CgWorkerPool::collect(Worker& worker)
{
    char chunk[65536];
    for (;;) {
        long n = worker.process->readSome(chunk, sizeof(chunk));
        if (n == -1)
            break;
        if (n <= 0) {
            // The worker ended before its reply was whole.
            std::string how = worker.process->reap();
            fail(worker, "compiler process " + how);
            return;
        }
        worker.buffer.append(chunk, static_cast<size_t>(n));
        // A reply still arriving is progress, not a stall.
        worker.deadline = std::max(worker.deadline, OsProcess::nowMs() + 1000);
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
        if (worker.buffer.size() != whole ||
            !CgWireFormat::decodeReply(worker.buffer.data() + CgWireFormat::HEADER_SIZE, length, id, result) ||
            id != worker.job.ticket) {
            fail(worker, "the compiler process sent no reply it could have meant");
            return;
        }
        finish(worker.job.ticket, std::move(result));
        worker.busy = false;
        worker.buffer.clear();
        return;
    }
}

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
        dispatch();
        std::vector<pollfd> fds;
        std::vector<Worker*> busy;
        long long soonest = -1;
        for (Worker& worker : workers_) {
            if (!worker.busy)
                continue;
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
        poll(fds.data(), fds.size(), static_cast<int>(std::min(left, 1000LL)));
        for (size_t i = 0; i < busy.size(); ++i) {
            if (fds[i].revents)
                collect(*busy[i]);
        }
        const long long now = OsProcess::nowMs();
        for (Worker* worker : busy) {
            if (worker->busy && now >= worker->deadline)
                fail(*worker, "compiler process stalled past " + std::to_string(timeLimitMs_) + " ms and was killed");
        }
    }
}
