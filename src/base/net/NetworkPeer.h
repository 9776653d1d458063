// The process's network peer. The engine configures it and never starts,
// connects or sends through it, so it only records its settings.
#pragma once

class NetworkPeer {
public:
    // Whether the peer would ping its connections now and then to keep
    // their round-trip times current.
    void setOccasionalPing(bool enabled) { occasionalPing_ = enabled; }
    bool getOccasionalPing() const { return occasionalPing_; }
    bool isActive() const { return false; }

private:
    bool occasionalPing_ = false;
};
