// The source pool.
#include "audio/OpenALSourcePool.h"

#include "audio/OpenALAudioBaseSource.h"
#include "base/log/Log.h"

#include <algorithm>

// Tracks which sources hold an OpenAL name and which of them may lose it. The flag in active_ is
// true while a source must keep its name; markReleasable turns it false and queues the source in
// releasable_, and hold undoes both. Names come back only in reclaim, which acquire runs before it
// counts, so a finished sound still fills a place until then.
bool OpenALSourcePool::acquire(OpenALAudioBaseSource* source)
{
    reclaim();
    if (active_.size() >= limit_) {
        Log::getInstance() << "Error: All " << limit_ << " sound sources are in use (OpenAL)\n";
        return false;
    }
    if (!source->acquireSource())
        return false;
    active_[source] = true;
    return true;
}

void OpenALSourcePool::reclaim()
{
    // releaseSource never reaches back into the pool, so the walk is stable.
    for (size_t i = 0; i < releasable_.size();) {
        OpenALAudioBaseSource* source = releasable_[i];
        if (source->releaseSource()) {
            active_.erase(source);
            // The next entry slides into slot i, so i moves on only when nothing was erased.
            releasable_.erase(releasable_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

void OpenALSourcePool::markReleasable(OpenALAudioBaseSource* source)
{
    auto it = active_.find(source);
    // An entry already false is queued, so marking twice adds no duplicate.
    if (it == active_.end() || !it->second)
        return;
    it->second = false;
    releasable_.push_back(source);
}

void OpenALSourcePool::hold(OpenALAudioBaseSource* source)
{
    auto it = active_.find(source);
    if (it == active_.end() || it->second)
        return;
    it->second = true;
    auto r = std::find(releasable_.begin(), releasable_.end(), source);
    if (r != releasable_.end())
        releasable_.erase(r);
}

void OpenALSourcePool::remove(OpenALAudioBaseSource* source)
{
    auto it = active_.find(source);
    if (it == active_.end())
        return;
    // A false flag means releasable_ may still point at this source, which must not outlive its
    // removal.
    if (!it->second) {
        auto r = std::find(releasable_.begin(), releasable_.end(), source);
        if (r != releasable_.end())
            releasable_.erase(r);
    }
    active_.erase(it);
}

bool OpenALSourcePool::isActive(const OpenALAudioBaseSource* source, bool* held) const
{
    auto it = active_.find(source);
    if (it == active_.end())
        return false;
    if (held)
        *held = it->second;
    return true;
}
