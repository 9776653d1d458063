/*
 * Gathers message texts with their repeat counts and hands them to the shared Log in one go when
 * flushed, at the latest on destruction.
 */
#include "base/log/LibraryMessageLog.h"

#include "base/log/Log.h"

#include <utility>

LibraryMessageLog::LibraryMessageLog(std::string prefix) : prefix_(std::move(prefix)) {}

LibraryMessageLog::~LibraryMessageLog()
{
    flush();
}

void LibraryMessageLog::add(const char* text)
{
    std::string message = text ? text : "";
    // Stripped before the comparison, so the same text with and without a line ending shares one
    // entry.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    for (Entry& entry : entries_) {
        if (entry.text == message) {
            ++entry.count;
            return;
        }
    }
    // Tested after the search, so known texts keep counting when the list is full.
    if (entries_.size() >= kMaxDistinct) {
        ++uncounted_;
        return;
    }
    entries_.push_back(Entry{std::move(message), 1});
}

void LibraryMessageLog::flush()
{
    Log& log = Log::getInstance();
    for (const Entry& entry : entries_) {
        log << prefix_ << ": " << entry.text;
        if (entry.count > 1)
            log << " (" << static_cast<unsigned int>(entry.count) << " times)";
        log << "\n";
    }
    if (uncounted_ > 0)
        log << prefix_ << ": " << static_cast<unsigned int>(uncounted_) << " more messages of other kinds\n";
    entries_.clear();
    uncounted_ = 0;
}
