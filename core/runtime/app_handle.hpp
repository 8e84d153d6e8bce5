// What services below the application shell may ask of the running
// application: send an event to the page, hide a window, end the program.
// The shell implements it on the window toolkit; tests record the calls.
#pragma once

#include <string>
#include <string_view>

namespace marlin::runtime {

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Sends `event` with its payload (one serialised JSON value) to every
    // listener of the page. Never blocks; callable from any thread.
    virtual void emit(std::string_view event, std::string payload_json) = 0;

    // Puts the window with this label out of the way (hidden, or minimised
    // where nothing else could bring a hidden one back); callable from any
    // thread.
    virtual void hide_window(std::string_view label) = 0;

    // Ends the program in order (services shut down, then the process exits
    // with `code`); callable from any thread, returns at once.
    virtual void exit(int code) = 0;
};

}  // namespace marlin::runtime
