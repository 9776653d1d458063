// The frame profiler's bookkeeping and report.
#include "base/log/Profiler.h"

#include "base/log/SystemPerformanceCounter.h"

#include <algorithm>
#include <cstdio>

// Several names occur twice: those are distinct sections (the render passes
// of different queues) that the report shows under the same name.
static const char* const SECTION_NAMES[Profiler::SECTION_COUNT] = {
    "Game Root",
    "Process Events",
    "Process Network",
    "Update",
    "Render",
    "Swap Buffers",
    "Frame Limiter",
    "Physics",
    "Physics Debug Rendering",
    "Physics Create New Objects",
    "Physics Update",
    "Physics Remove Objects",
    "Audio Update",
    "Find Vertex Shader",
    "Find Fragment Shader",
    "Fetch Results",
    "Camera Setup",
    "Render Audio",
    "Render Geometry",
    "Debug Rendering",
    "Build Render Queues ShadowGen",
    "Sort Render Queues ShadowGen",
    "Render Queue ShadowGen",
    "Lighting Pass",
    "Update Hashs",
    "Update Hashs",
    "Get Shaders",
    "Get Shaders",
    "Unlit Pass",
    "Set Render States",
    "Model Parameters",
    "Render Call",
    "Build Render Queues",
    "Sort Render Queues",
    "Render Queue",
    "Build Render Queues-Refract. Shapes",
    "Sort Render Queues-Refract. Shapes",
    "Render Queue - Refractive Shapes",
    "Build Render Queues",
    "Sort Render Queues",
    "Render Queue",
    "Animation Update",
    "Scripting Update",
    "Scenegraph Render",
    "Scripting Render",
    "Render Stats",
    "Get Weights",
    "Update lod textures",
};

Profiler& Profiler::getInstance()
{
    static Profiler instance;
    return instance;
}

const char* Profiler::getSectionName(int section)
{
    return section >= 0 && section < SECTION_COUNT ? SECTION_NAMES[section] : nullptr;
}

// The record after the named ones, OUTSIDE, keeps its null name. It is the stack's permanent
// bottom entry, so *top_ can be read even with no section open.
Profiler::Profiler(IPerformanceCounter* counter)
    : counter_(counter ? counter : &SystemPerformanceCounter::getInstance())
{
    for (int i = 0; i < SECTION_COUNT; ++i)
        sections_[i].name = SECTION_NAMES[i];
    stack_[0] = OUTSIDE;
    top_ = stack_;
    refreshTicksPerMs();
}

void Profiler::refreshTicksPerMs()
{
    ticksPerMs_ = counter_->getTicksPerSecond() / 1000.0;
}

void Profiler::reset()
{
    for (int i = 0; i < SECTION_COUNT; ++i) {
        Section& s = sections_[i];
        s.parent = 0;
        // A zero count is what makes the next start record parent, depth and order afresh; the
        // names set by the constructor stay.
        s.calls = 0;
        s.totalTicks = 0;
        s.childTicks = 0;
        s.depth = 0;
        s.startTicks = 0;
        s.firstSeen = 0;
    }
    depth_ = 0;
    orderCounter_ = 0;
    // A new frame has nothing open: a section an earlier frame left open
    // would otherwise keep its stack entry for good, and enough such frames
    // fill the stack so that every later start is refused.
    top_ = stack_;
    refusedStarts_ = 0;
}

void Profiler::startSection(int section)
{
    if (!isNamed(section))
        return;
    // The bottom entry takes one of the 128 places, so at most 127 sections can be open at once.
    if (top_ == stack_ + STACK_SIZE - 1) {
        ++refusedStarts_;
        return;
    }
    Section& s = sections_[section];
    if (s.calls == 0) {
        s.firstSeen = orderCounter_++;
        s.depth = depth_;
        s.parent = *top_;
    } else if (*top_ != s.parent) {
        // No stack entry is ever -1, so once set this holds until reset, and the report shows a
        // share of 0 unless the section was first entered at top level.
        s.parent = -1;
    }
    ++depth_;
    *++top_ = section;
    refreshTicksPerMs();
    // Read last, so that the bookkeeping above is not charged to the section itself.
    s.startTicks = counter_->getTicks();
}

// Sections must be stopped in the reverse order of their starts: the number picks the record that
// gets the time, while the stack alone decides which parent is credited.
void Profiler::stopSection(int section)
{
    if (!isNamed(section))
        return;
    if (refusedStarts_ > 0) {
        // Stops pair with the last start: this one closes a refused start.
        --refusedStarts_;
        return;
    }
    if (top_ == stack_)
        return;
    Section& s = sections_[section];
    uint64_t elapsed = counter_->getTicks() - s.startTicks;
    --depth_;
    ++s.calls;
    s.totalTicks += elapsed;
    // With the entry popped, *top_ is the enclosing section, or OUTSIDE for a top-level one.
    --top_;
    sections_[*top_].childTicks += elapsed;
}

void Profiler::buildReport()
{
    // Timing runs whether enabled or not; while disabled the columns keep their last text.
    if (!enabled_)
        return;

    sorted_.clear();
    sorted_.reserve(SECTION_COUNT);
    uint64_t frameTicks = 0;
    for (int i = 0; i < SECTION_COUNT; ++i) {
        sorted_.push_back(&sections_[i]);
        // Sections not entered also have depth 0 but add no ticks. The sum is the time spent
        // inside top-level sections, not the whole length of the frame.
        if (sections_[i].depth == 0)
            frameTicks += sections_[i].totalTicks;
    }
    // Order of first entry puts a parent ahead of the sections nested in it, so the indented names
    // read as a tree.
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [](const Section* a, const Section* b) { return a->firstSeen < b->firstSeen; });

    // 25,000 ticks at 10,000 per millisecond come out as 2500.
    auto toMicroseconds = [this](uint64_t ticks) { return static_cast<double>(ticks) / ticksPerMs_ * 1000.0; };

    std::string names;
    std::string numbers;
    char line[128];
    for (const Section* s : sorted_) {
        // Both columns get one line for each section past this check, which keeps their rows
        // level.
        if (s->calls == 0)
            continue;
        names.append(2 * static_cast<size_t>(std::max(s->depth, 0)), ' ');
        names += s->name;
        names += '\n';

        // The ticks are unsigned, so a plain difference could wrap: a section reopened and not yet
        // stopped may already hold more child time than total.
        uint64_t selfTicks = s->childTicks >= s->totalTicks ? 0 : s->totalTicks - s->childTicks;
        float share = 0.0f;
        // Top-level sections are measured against the frame, nested ones against their parent: 100
        // ticks in a parent of 400 show as 25.
        if (s->depth == 0) {
            if (frameTicks != 0)
                share = static_cast<float>(static_cast<double>(s->totalTicks) * 100.0 / frameTicks);
        } else if (s->parent >= 0 && sections_[s->parent].totalTicks != 0) {
            share = static_cast<float>(static_cast<double>(s->totalTicks) * 100.0 /
                                       sections_[s->parent].totalTicks);
        }
        std::snprintf(line, sizeof(line), "%5d %8.0f %8.0f   %3.0f\n", s->calls, toMicroseconds(s->totalTicks),
                      toMicroseconds(selfTicks), static_cast<double>(share));
        numbers += line;
    }
    names_ = names;
    numbers_ = numbers;
}
