// The process-wide list of statistics pages, which it owns, and the page
// shown: 0 none, n the n-th page. The developer key F8 steps through them.
#pragma once

#include <cstddef>
#include <vector>

class ITextRenderer;
class StatsOverlay;

class StatsOverlayList {
public:
    static StatsOverlayList& getInstance();

    // Takes ownership.
    void add(StatsOverlay* page);
    // The next page, and after the last none.
    void next();
    // Deletes every page; nothing is shown afterwards.
    void deleteAll();
    // Draws the current page, if any.
    void drawCurrent(ITextRenderer& text);

    int getCurrent() const { return current_; }
    size_t getCount() const { return pages_.size(); }
    StatsOverlay* getCurrentPage() const;

private:
    std::vector<StatsOverlay*> pages_;
    int current_ = 0;
};
