// A launcher without its window: the shared services built by the setup
// hook from test settings, a fake tray, and the dispatcher driven with JSON
// invocations whose answers and events are recorded.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/framework/invocation.hpp"
#include "core/lib/shell.hpp"
#include "support/fake_credential_store.hpp"
#include "support/fake_executor.hpp"
#include "support/fake_folder_picker.hpp"
#include "support/recording_app_handle.hpp"
#include "support/recording_url_opener.hpp"
#include "support/temp_folder.hpp"

namespace marlin::test_support {

class FakeTray final : public lib::TrayHost {
public:
    class Menu final : public lib::TrayMenu {
    public:
        bool set_label(std::string_view id, std::string label) override;
        std::vector<lib::TrayItem> items;
        // Items whose relabelling fails, and every relabelling asked for.
        std::set<std::string, std::less<>> refusing;
        std::vector<std::string> asked;
    };

    std::expected<std::shared_ptr<lib::TrayMenu>, std::string> build_menu(
        const std::vector<lib::TrayItem>& items) override;
    std::expected<void, std::string> build_icon(lib::TrayIconSpec spec) override;
    bool icon_shown() const override { return false; }

    std::shared_ptr<Menu> menu;
    std::optional<lib::TrayIconSpec> icon;
    bool fail_menu = false;
};

struct Call {
    bool handled = false;
    // The answer was there as soon as the dispatcher returned.
    bool answered_at_return = false;
    std::optional<framework::Answer> answer;
};

class ShellHarness {
public:
    ShellHarness();
    ~ShellHarness();

    std::expected<void, std::string> start();
    // Invokes `command` with `args` (a JSON object) and waits for its answer.
    Call call(std::string_view command, std::string_view args = "{}");

    TempFolder folder;
    RecordingAppHandle app;
    FakeTray tray;
    RecordingUrlOpener opener;
    FakeFolderPicker picker;
    std::shared_ptr<FakeCredentialStore> credentials = std::make_shared<FakeCredentialStore>();
    bool fail_credentials = false;
    // The credential entry's label text as setup handed it over.
    std::function<std::string()> credential_label;
    config::Icon icon{1, 1, {0, 0, 0, 255}};
    std::shared_ptr<FakeExecutor> executor = std::make_shared<FakeExecutor>();
    lib::Shell shell;
    int shows = 0;
};

}  // namespace marlin::test_support
