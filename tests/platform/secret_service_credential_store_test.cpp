#include "core/platform/linux/secret_service_credential_store.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/child_test.hpp"
#include "support/temp_folder.hpp"
#include "support/time_factor.hpp"

namespace marlin::platform {
namespace {

using models::SecretText;
using test_support::in_child_test;
using test_support::run_current_test_in_child;

const ErrorRecord kStorage = ErrorRecord::credential_storage();
constexpr std::string_view kService = "L2 Marlin Launcher";

// Set by tools/with-test-session.sh, which starts a private keyring: then
// the keyring tests must run, and fail when the keyring is not there.
bool keyring_expected() {
    const char* value = std::getenv("MARLIN_SECRET_SERVICE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

#define REQUIRE_KEYRING()                                                                              \
    do {                                                                                               \
        if (!keyring_expected()) GTEST_SKIP() << "no test keyring (run through with-test-session.sh)"; \
    } while (0)

// Tests run in parallel against one keyring: each uses its own user.
std::string unique_user(std::string_view tag = "") {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string user = "https://keyring-test.invalid/api/launcher/";
    user += info->name();
    user += '/';
    user += std::to_string(::getpid());
    user += tag;
    return user;
}

// What load gives, as one text for comparisons.
std::string loaded(platform::CredentialStore& store) {
    auto result = store.load();
    if (!result) return "<error " + std::string(code_text(result.error().code)) + ">";
    if (!*result) return "<none>";
    return std::string((*result)->view());
}

SecretServiceCredentialStore open_store(const std::string& user, SecretServiceCredentialStore::LabelText label = {}) {
    auto store = SecretServiceCredentialStore::open(kService, user, std::move(label));
    EXPECT_TRUE(store.has_value());
    return std::move(*store);
}

TEST(SecretServiceStoreOpen, NeedsUsableTexts) {
    const std::string_view unusable[] = {"", std::string_view("a\0b", 3), "\xff\xfe"};
    for (auto text : unusable) {
        EXPECT_EQ(SecretServiceCredentialStore::open(kService, text).error(), kStorage);
        EXPECT_EQ(SecretServiceCredentialStore::open(text, "user").error(), kStorage);
    }
}

TEST(SecretServiceStoreOpen, ALabelTheBusCannotCarryGivesTheServiceText) {
    struct Case {
        std::string_view name;
        SecretServiceCredentialStore::LabelText label;
        std::string expected;
    };
    const Case cases[] = {
        {"none", {}, std::string(kService)},
        {"readable", [] { return std::string("L2 Marlin Launcher: sesión guardada"); },
         "L2 Marlin Launcher: sesión guardada"},
        {"empty", [] { return std::string(); }, std::string(kService)},
        {"not UTF-8", [] { return std::string("\xc3\x28"); }, std::string(kService)},
        {"with a NUL", [] { return std::string("a\0b", 3); }, std::string(kService)},
    };
    for (const auto& c : cases) {
        auto store = SecretServiceCredentialStore::open(kService, "https://api.example/api/launcher", c.label);
        ASSERT_TRUE(store.has_value()) << c.name;
        EXPECT_EQ(store->label(), c.expected) << c.name;
    }
}

TEST(SecretServiceStore, SaveLoadReplaceRemove) {
    REQUIRE_KEYRING();
    auto store = open_store(unique_user());
    EXPECT_EQ(loaded(store), "<none>");
    EXPECT_TRUE(store.remove().has_value());

    const SecretText token("Zk3-rT9_qL0pXw2vB7nM4cY8aE1sD6fG5hJ0kL9oP2u");
    ASSERT_TRUE(store.save(token).has_value());
    EXPECT_EQ(loaded(store), token.view());

    // Any text, not only tokens: the keyring keeps it as UTF-8.
    const SecretText replacement(std::string_view("contraseña \0 con nulo", 22));
    ASSERT_TRUE(store.save(replacement).has_value());
    EXPECT_EQ(loaded(store), replacement.view());

    // A text that is not UTF-8 is refused and the stored one stays.
    EXPECT_EQ(store.save(SecretText("\xc3\x28")).error(), kStorage);
    EXPECT_EQ(loaded(store), replacement.view());

    ASSERT_TRUE(store.remove().has_value());
    EXPECT_EQ(loaded(store), "<none>");
    EXPECT_TRUE(store.remove().has_value());
}

TEST(SecretServiceStore, EachUserIsItsOwnEntry) {
    REQUIRE_KEYRING();
    auto first = open_store(unique_user("/first"));
    auto second = open_store(unique_user("/second"));
    ASSERT_TRUE(first.save(SecretText("one")).has_value());
    ASSERT_TRUE(second.save(SecretText("two")).has_value());
    EXPECT_EQ(loaded(first), "one");
    EXPECT_EQ(loaded(second), "two");
    ASSERT_TRUE(first.remove().has_value());
    EXPECT_EQ(loaded(first), "<none>");
    EXPECT_EQ(loaded(second), "two");
    EXPECT_TRUE(second.remove().has_value());
}

// The launcher's items for `user`, looked up without the store, as another
// keyring client (the desktop's password manager) sees them.
class KeyringView {
public:
    explicit KeyringView(const std::string& user) : user_(user) {
        GError* error = nullptr;
        service_ = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        EXPECT_EQ(error, nullptr);
    }
    ~KeyringView() {
        if (service_ != nullptr) g_object_unref(service_);
    }
    KeyringView(const KeyringView&) = delete;
    KeyringView& operator=(const KeyringView&) = delete;

    struct Item {
        std::string label;
        std::string schema;
    };
    std::vector<Item> items() const {
        std::vector<Item> found;
        if (service_ == nullptr) return found;
        GHashTable* attributes = identity();
        GError* error = nullptr;
        GList* list = secret_service_search_sync(service_, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
        EXPECT_EQ(error, nullptr);
        for (GList* node = list; node != nullptr; node = node->next) {
            auto* item = static_cast<SecretItem*>(node->data);
            gchar* label = secret_item_get_label(item);
            GHashTable* stored = secret_item_get_attributes(item);
            const auto* schema = static_cast<const char*>(g_hash_table_lookup(stored, "xdg:schema"));
            found.push_back({label, schema != nullptr ? schema : ""});
            g_hash_table_unref(stored);
            g_free(label);
        }
        g_list_free_full(list, g_object_unref);
        g_hash_table_unref(attributes);
        return found;
    }

    // An item as the launcher saved it before its label was readable: the
    // same attributes and schema, the label the API address and the
    // product name.
    void store_old_item(const char* secret) const {
        GHashTable* attributes = identity();
        g_hash_table_insert(attributes, const_cast<char*>("xdg:schema"),
                            const_cast<char*>("com.l2marlin.launcher.Credential"));
        const std::string label = user_ + "." + std::string(kService);
        GError* error = nullptr;
        secret_password_storev_sync(nullptr, attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), secret, nullptr,
                                    &error);
        EXPECT_EQ(error, nullptr);
        g_hash_table_unref(attributes);
    }

private:
    GHashTable* identity() const {
        GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(kService.data()));
        g_hash_table_insert(table, const_cast<char*>("user"), const_cast<char*>(user_.c_str()));
        return table;
    }

    std::string user_;
    SecretService* service_ = nullptr;
};

TEST(SecretServiceStore, ItemCarriesTheIdentityAndTheLabelOfEachSave) {
    REQUIRE_KEYRING();
    const std::string user = unique_user();
    std::string label = "L2 Marlin Launcher: sesión guardada";
    auto store = open_store(user, [&label] { return label; });
    const KeyringView keyring(user);

    ASSERT_TRUE(store.save(SecretText("secret")).has_value());
    auto items = keyring.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "L2 Marlin Launcher: sesión guardada");
    EXPECT_EQ(items[0].schema, "com.l2marlin.launcher.Credential");

    // The language changed before the next save: the one item is relabelled.
    label = "L2 Marlin Launcher: saved session";
    ASSERT_TRUE(store.save(SecretText("newer")).has_value());
    items = keyring.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "L2 Marlin Launcher: saved session");
    EXPECT_EQ(loaded(store), "newer");

    EXPECT_TRUE(store.remove().has_value());
    EXPECT_TRUE(keyring.items().empty());
}

// A player who saved a session with an earlier launcher keeps it, and its
// item gets the readable label at the next save instead of a second item.
TEST(SecretServiceStore, AnItemUnderTheOldLabelIsFoundAndReplaced) {
    REQUIRE_KEYRING();
    const std::string user = unique_user();
    const KeyringView keyring(user);
    keyring.store_old_item("remembered");
    ASSERT_EQ(keyring.items().size(), 1u);

    auto store = open_store(user, [] { return std::string("L2 Marlin Launcher: saved session"); });
    EXPECT_EQ(loaded(store), "remembered");
    ASSERT_TRUE(store.save(SecretText("refreshed")).has_value());
    const auto items = keyring.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "L2 Marlin Launcher: saved session");
    EXPECT_EQ(loaded(store), "refreshed");

    keyring.store_old_item("again");
    ASSERT_TRUE(store.remove().has_value());
    EXPECT_TRUE(keyring.items().empty());
}

void expect_nothing_can_be_stored(std::chrono::milliseconds timeout) {
    auto store = SecretServiceCredentialStore::open(kService, "https://api.example/api/launcher", {}, timeout);
    ASSERT_TRUE(store.has_value());
    EXPECT_EQ(loaded(*store), "<none>");
    EXPECT_TRUE(store->remove().has_value());
    EXPECT_EQ(store->save(SecretText("token")).error(), kStorage);
}

// GLib keeps one session bus connection per process, so each of these
// runs in a child process with its own bus address.
TEST(SecretServiceUnreachable, NoBusMeansNothingStored) {
    if (in_child_test()) {
        expect_nothing_can_be_stored(SecretServiceCredentialStore::kDefaultTimeout);
        return;
    }
    test_support::TempFolder tmp;
    const auto outcome =
        run_current_test_in_child({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (tmp / "no-bus").string()}},
                                  test_support::scaled(std::chrono::seconds(30)));
    ASSERT_TRUE(outcome.finished) << "the store hung without a bus";
    EXPECT_EQ(outcome.exit_code, 0);
}

TEST(SecretServiceUnreachable, SilentBusIsCutOffByTheTimeout) {
    if (in_child_test()) {
        const auto started = std::chrono::steady_clock::now();
        expect_nothing_can_be_stored(std::chrono::milliseconds(300));
        // Three calls, each bounded by the time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - started, test_support::scaled(std::chrono::seconds(5)));
        return;
    }
    // A socket that accepts connections (through its backlog) but never
    // answers: the D-Bus handshake waits forever unless cut off.
    test_support::TempFolder tmp;
    const std::string path = (tmp / "silent-bus").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    const auto outcome = run_current_test_in_child({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path}},
                                                   test_support::scaled(std::chrono::seconds(30)));
    ::close(listener);
    ASSERT_TRUE(outcome.finished) << "the store hung on a silent bus";
    EXPECT_EQ(outcome.exit_code, 0);
}

// In a keyring of its own (a private session bus, its own home and
// runtime folder), so that locking it cannot disturb the tests running
// beside it, and their writes cannot replace its keyring file: two
// daemons over one keyring folder reload each other's files, and a
// daemon started where another's control socket lives hands over to it.
TEST(SecretServiceLocked, NeverPromptsAndNeverClaimsARemovalItCouldNotMake) {
    if (in_child_test()) {
        // A call that waited for a prompt would run into this limit, which
        // the three calls below together stay under.
        const auto limit = test_support::scaled(std::chrono::seconds(5));
        auto store = SecretServiceCredentialStore::open(kService, "https://api.example/api/launcher", {}, limit);
        ASSERT_TRUE(store.has_value());
        ASSERT_TRUE(store->save(SecretText("token")).has_value());

        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        ASSERT_EQ(error, nullptr) << error->message;
        SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, &error);
        ASSERT_NE(collection, nullptr);
        GList* objects = g_list_append(nullptr, collection);
        secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
        ASSERT_EQ(error, nullptr);
        g_list_free(objects);
        g_object_unref(collection);
        g_object_unref(service);

        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(loaded(*store), "<none>");
        EXPECT_EQ(store->save(SecretText("other")).error(), kStorage);
        // The item stays (it cannot be deleted without unlocking it), so
        // the removal must not be reported as done.
        EXPECT_EQ(store->remove().error(), kStorage);
        EXPECT_LT(std::chrono::steady_clock::now() - started, limit);
        return;
    }
    REQUIRE_KEYRING();
    test_support::TempFolder tmp;
    std::map<std::string, std::string> own_folders;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const auto folder = tmp / name;
        std::filesystem::create_directory(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        own_folders[name] = folder.string();
    }
    const auto outcome = run_current_test_in_child(
        own_folders, test_support::scaled(std::chrono::seconds(30)),
        {"dbus-run-session", "--", "sh", "-c",
         "printf marlin-test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec \"$@\"",
         "sh"});
    ASSERT_TRUE(outcome.finished) << "the store hung on a locked keyring";
    EXPECT_EQ(outcome.exit_code, 0);
}

}  // namespace
}  // namespace marlin::platform
