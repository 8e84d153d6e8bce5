// The tray icon and its menu, as the program asks for them; the toolkit's
// own is system_tray_host(). Tests use a fake, since a test display has no
// tray host.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/context.hpp"
#include "core/runtime/executor.hpp"

namespace marlin::framework {

struct TrayItem {
    std::string id;
    std::string label;
    bool enabled = true;
};

// What the pointer did to the icon.
struct TrayIconEvent {
    enum class Kind { click, double_click, enter, move, leave };
    enum class Button { left, right, middle };
    enum class State { pressed, released };
    Kind kind = Kind::click;
    Button button = Button::left;
    State state = State::released;
};

class TrayMenu {
public:
    virtual ~TrayMenu() = default;
    // Any thread. False when the item's label could not be set (an unknown
    // id among them).
    virtual bool set_label(std::string_view id, std::string label) = 0;
};

struct TrayIconSpec {
    const config::Icon* icon = nullptr;
    std::string tooltip;
    std::shared_ptr<TrayMenu> menu;
    // Both run on the main thread.
    std::function<void(std::string_view id)> on_menu;
    std::function<void(const TrayIconEvent&)> on_icon;
};

// The toolkit's tray; the errors are its own texts. Main thread only.
class TrayHost {
public:
    virtual ~TrayHost() = default;
    virtual std::expected<std::shared_ptr<TrayMenu>, std::string> build_menu(const std::vector<TrayItem>& items) = 0;
    // The icon lives until the process ends.
    virtual std::expected<void, std::string> build_icon(TrayIconSpec spec) = 0;
    // Whether a tray host shows the icon now: false before it is built and
    // on a desktop without one, where the icon cannot bring a window back.
    virtual bool icon_shown() const = 0;
};

// The status icon of the toolkit. Main thread only; its menus hand a
// relabelling asked for on another thread to `main_loop` (the window
// thread's executor, which must outlive them) and wait for it.
std::unique_ptr<TrayHost> system_tray_host(runtime::Executor& main_loop);

}  // namespace marlin::framework
