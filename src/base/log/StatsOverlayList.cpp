// The statistics page list.
#include "base/log/StatsOverlayList.h"

#include "base/log/StatsOverlay.h"

// Holds the pages and a one-based position among them, where 0 shows nothing; drawing goes through
// getCurrentPage, which turns the position into a page or null.
StatsOverlayList& StatsOverlayList::getInstance()
{
    static StatsOverlayList instance;
    return instance;
}

void StatsOverlayList::add(StatsOverlay* page)
{
    pages_.push_back(page);
}

void StatsOverlayList::next()
{
    // With two pages the positions run 0, 1, 2, 0; the extra one is the blank state.
    current_ = pages_.empty() ? 0 : (current_ + 1) % static_cast<int>(pages_.size() + 1);
}

void StatsOverlayList::deleteAll()
{
    for (StatsOverlay* page : pages_)
        delete page;
    pages_.clear();
    current_ = 0;
}

StatsOverlay* StatsOverlayList::getCurrentPage() const
{
    if (current_ <= 0 || current_ > static_cast<int>(pages_.size()))
        return nullptr;
    return pages_[current_ - 1];
}

void StatsOverlayList::drawCurrent(ITextRenderer& text)
{
    if (StatsOverlay* page = getCurrentPage())
        page->draw(text);
}
