// A statistics page: a text overlay for developers, one shown at a time.
// Pages of text sit beside the log and the profiler, so any area can add one.
#pragma once

class ITextRenderer;

class StatsOverlay {
public:
    // The left margin and top line every page starts at.
    static constexpr float LEFT_MARGIN = 0.01f;
    static constexpr float TOP = 0.96f;

    // The page list deletes its pages through this interface.
    virtual ~StatsOverlay() = default;
    virtual void draw(ITextRenderer& text) = 0;
};
