// A listener for node tests: records every event it hears, in order, with
// the sender's name and both arguments.
#pragma once

#include "base/util/ActionListener.h"
#include "base/util/Entity.h"

#include <string>
#include <vector>

struct RecordedNodeEvent {
    std::string tag;
    std::string sender;
    int eventId;
    void* arg1;
    void* arg2;
};

class NodeEventRecorder : public ActionListener {
public:
    // All recorders given the same log append to it, so tests can check the
    // order in which several listeners were told.
    NodeEventRecorder(const std::string& tag, std::vector<RecordedNodeEvent>* log)
        : tag_(tag), log_(log)
    {
    }

    void onAction(Entity* sender, int eventId, void* arg1, void* arg2) override
    {
        log_->push_back({tag_, sender != nullptr ? sender->getName() : "", eventId, arg1, arg2});
    }

private:
    std::string tag_;
    std::vector<RecordedNodeEvent>* log_;
};
