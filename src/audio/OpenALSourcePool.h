// Lends OpenAL source names to engine sources: at most `limit` engine
// sources hold one at a time (the device's own count of sources, so the
// pool refuses before OpenAL runs out), and names of finished or stopped
// sounds are taken back lazily, when another source asks.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

class OpenALAudioBaseSource;

class OpenALSourcePool {
public:
    static constexpr unsigned DEFAULT_LIMIT = 512;

    explicit OpenALSourcePool(unsigned limit = DEFAULT_LIMIT) : limit_(limit) {}

    // Reclaims first; then lends a name when fewer than limit sources hold
    // one and the source's own set-up succeeds.
    bool acquire(OpenALAudioBaseSource* source);
    // Takes names back from releasable sources that stopped playing.
    void reclaim();
    // A source that holds on to its name may now lose it once it stops.
    void markReleasable(OpenALAudioBaseSource* source);
    // A releasable source must keep its name again (a loop played anew).
    void hold(OpenALAudioBaseSource* source);
    // Forgets a source (its destructor).
    void remove(OpenALAudioBaseSource* source);

    unsigned getLimit() const { return limit_; }
    size_t getActiveCount() const { return active_.size(); }
    size_t getReleasableCount() const { return releasable_.size(); }
    // True while the source holds a name through the pool; held tells
    // whether it must keep it (not yet releasable).
    bool isActive(const OpenALAudioBaseSource* source, bool* held = nullptr) const;

private:
    unsigned limit_;
    std::map<const OpenALAudioBaseSource*, bool> active_;
    std::vector<OpenALAudioBaseSource*> releasable_;
};
