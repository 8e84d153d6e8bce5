/*
 * One list of items serves both building the menu and relabelling it, so the ids match and a
 * language change alters labels only.
 */
#include "core/lib/tray.hpp"

namespace marlin::lib {

namespace {

struct Labels {
    std::string_view show, play_last, quit;
};

// Any language other than `en` gets the Spanish labels.
Labels labels_for(models::Language language) {
    if (language == models::Language::en) return {"Open launcher", "Play with last account", "Quit launcher"};
    return {"Abrir launcher", "Jugar con la última cuenta", "Cerrar launcher"};
}

}  // namespace

std::vector<TrayItem> tray_items(models::Language language) {
    const Labels l = labels_for(language);
    return {
        {"show", std::string(l.show), true},
        // The edition it would play is switched off for good.
        {"play_last", std::string(l.play_last), false},
        {"quit", std::string(l.quit), true},
    };
}

bool relabel(TrayMenu& menu, models::Language language) {
    for (TrayItem& item : tray_items(language)) {
        // Labels set before a failure stay changed, so false can leave the menu in two languages.
        if (!menu.set_label(item.id, std::move(item.label))) return false;
    }
    return true;
}

}  // namespace marlin::lib
