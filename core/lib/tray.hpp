// The launcher's tray menu: its items and labels, and the shared service
// through which "set_language" relabels it.
#pragma once

#include <memory>
#include <vector>

#include "core/framework/tray.hpp"
#include "core/models/language.hpp"
#include "core/runtime/async_mutex.hpp"

namespace marlin::lib {

using framework::TrayHost;
using framework::TrayIconEvent;
using framework::TrayIconSpec;
using framework::TrayItem;
using framework::TrayMenu;

// The three items in menu order: "show", "play_last" (never enabled), "quit".
std::vector<TrayItem> tray_items(models::Language language);

// The shared service behind which "set_language" relabels the menu.
struct TrayMenuItems {
    explicit TrayMenuItems(std::shared_ptr<TrayMenu> menu) : items(std::move(menu)) {}
    runtime::AsyncMutex<std::shared_ptr<TrayMenu>> items;
};

// Gives the items their labels in `language`, in menu order, stopping at
// the first that cannot be set: false then.
bool relabel(TrayMenu& menu, models::Language language);

}  // namespace marlin::lib
