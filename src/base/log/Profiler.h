// A hierarchical frame profiler over a fixed table of 48 named sections.
// Work is bracketed with startSection/stopSection; the nesting is learnt
// from the call order, and buildReport turns a frame into two text columns
// (names, numbers) for the profiler statistics page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IPerformanceCounter;

class Profiler {
public:
    static const int SECTION_COUNT = 48;
    // The record that stands for "outside every section": the bottom of the
    // stack and the parent of top-level sections.
    static const int OUTSIDE = SECTION_COUNT;
    static const int STACK_SIZE = 128;

    // The process-wide profiler on the system counter.
    static Profiler& getInstance();

    // counter: not owned, outliving the profiler; null means the system counter.
    explicit Profiler(IPerformanceCounter* counter = nullptr);

    // Forgets the previous frame, sections it left open included; called at
    // the start of every frame.
    void reset();

    // Section numbers outside the table are ignored, and so is a start that
    // would nest deeper than the stack holds (together with its stop) and a
    // stop with no section open: one bad caller must not corrupt the table.
    void startSection(int section);
    void stopSection(int section);

    // Builds the report columns from this frame; nothing unless enabled.
    void buildReport();

    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }
    const std::string& getNamesColumn() const { return names_; }
    const std::string& getNumbersColumn() const { return numbers_; }

    // Null for numbers outside the table.
    static const char* getSectionName(int section);

private:
    struct Section {
        const char* name = nullptr;  // null for the outside record
        int parent = 0;  // -1 once entered under different parents this frame
        int calls = 0;
        uint64_t totalTicks = 0;
        uint64_t childTicks = 0;
        int depth = 0;  // at the first entry this frame
        uint64_t startTicks = 0;
        int firstSeen = 0;
    };

    bool isNamed(int section) const { return section >= 0 && section < SECTION_COUNT; }
    void refreshTicksPerMs();

    IPerformanceCounter* counter_;
    double ticksPerMs_ = 1.0;
    Section sections_[SECTION_COUNT + 1];
    int stack_[STACK_SIZE];
    int* top_;  // the bottom entry is OUTSIDE and stays
    int depth_ = 0;
    int refusedStarts_ = 0;  // starts that found the stack full, awaiting their stops
    int orderCounter_ = 0;
    bool enabled_ = false;
    std::string names_;
    std::string numbers_;
    std::vector<Section*> sorted_;  // scratch for buildReport
};

// Opens a section for the lifetime of a scope, so every return closes it.
class ProfilerSection {
public:
    explicit ProfilerSection(int section) : section_(section) { Profiler::getInstance().startSection(section); }
    ~ProfilerSection() { Profiler::getInstance().stopSection(section_); }
    ProfilerSection(const ProfilerSection&) = delete;
    ProfilerSection& operator=(const ProfilerSection&) = delete;

private:
    int section_;
};
