// Giving freed memory back once the page has gone quiet.
#pragma once

#include <glib.h>

#include <chrono>

namespace marlin::framework {

// Gives the allocator's free pages back to the system once the pages have
// sent no message for `quiet`: what a burst of work freed (the page's start,
// a view's change, the news images) goes back then, and nothing runs while
// the pages stay quiet. Main thread.
class QuietTrim {
public:
    explicit QuietTrim(std::chrono::seconds quiet) : seconds_(static_cast<guint>(quiet.count())) {}
    ~QuietTrim();
    QuietTrim(const QuietTrim&) = delete;
    QuietTrim& operator=(const QuietTrim&) = delete;

    // A page sent a message: the quiet starts again from now.
    void activity();

    // Whether a trim is waiting for the quiet to last.
    bool pending() const noexcept { return source_ != 0; }

private:
    static gboolean fire(gpointer self);

    guint seconds_;
    guint source_ = 0;
};

}  // namespace marlin::framework
