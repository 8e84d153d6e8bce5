#include "core/platform/linux/secret_service_credential_store.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "core/text/utf8.hpp"

namespace marlin::platform {

namespace {

// A Secret Service proxy that refuses every prompt: whatever libsecret
// would have to ask the user (unlock a collection, create one, confirm a
// deletion) fails at once instead of showing a dialog or waiting for one.
struct MarlinNoPromptService {
    SecretService parent;
};
struct MarlinNoPromptServiceClass {
    SecretServiceClass parent_class;
};

G_DEFINE_TYPE(MarlinNoPromptService, marlin_no_prompt_service, SECRET_TYPE_SERVICE)

constexpr const char* kPromptRefused = "prompts are not allowed";

GVariant* refuse_prompt_sync(SecretService*, SecretPrompt*, GCancellable*, const GVariantType*, GError** error) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, kPromptRefused);
    return nullptr;
}

void refuse_prompt_async(SecretService* self, SecretPrompt*, const GVariantType*, GCancellable* cancellable,
                         GAsyncReadyCallback callback, gpointer user_data) {
    GTask* task = g_task_new(self, cancellable, callback, user_data);
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "%s", kPromptRefused);
    g_object_unref(task);
}

GVariant* refuse_prompt_finish(SecretService*, GAsyncResult* result, GError** error) {
    return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

void marlin_no_prompt_service_class_init(MarlinNoPromptServiceClass* klass) {
    klass->parent_class.prompt_sync = refuse_prompt_sync;
    klass->parent_class.prompt_async = refuse_prompt_async;
    klass->parent_class.prompt_finish = refuse_prompt_finish;
}

void marlin_no_prompt_service_init(MarlinNoPromptService*) {}

const SecretSchema* credential_schema() {
    static const SecretSchema kSchema = {
        "com.l2marlin.launcher.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &kSchema;
}

// Cancels the calls made under it once `timeout` has passed, so that a
// bus or keyring that does not answer cannot hold the caller for long.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds timeout)
        : cancellable_(g_cancellable_new()), watcher_([this, timeout] {
              std::unique_lock lock(mutex_);
              if (!done_changed_.wait_for(lock, timeout, [this] { return done_; })) {
                  g_cancellable_cancel(cancellable_);
              }
          }) {}
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_changed_.notify_one();
        watcher_.join();
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const noexcept { return cancellable_; }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    std::thread watcher_;
};

template <class T>
struct Unref {
    void operator()(T* object) const noexcept {
        if (object != nullptr) g_object_unref(object);
    }
};
template <class T>
using GRef = std::unique_ptr<T, Unref<T>>;

struct ErrorFree {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};
struct ItemListFree {
    void operator()(GList* list) const noexcept { g_list_free_full(list, g_object_unref); }
};

// Opens a fresh connection to the Secret Service with an encrypted
// session for the secrets; none when the service cannot be reached.
GRef<SecretService> open_service(GCancellable* cancellable) {
    GError* error = nullptr;
    SecretService* service = secret_service_open_sync(marlin_no_prompt_service_get_type(), nullptr,
                                                      SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
    if (error != nullptr) g_error_free(error);
    return GRef<SecretService>(service);
}

models::Unexpected storage_failed() { return models::fail(ErrorRecord::credential_storage()); }

// What a keyring text may be: the bus carries UTF-8 only, and libsecret
// passes attribute values and labels on as C strings.
bool usable_text(std::string_view text) {
    return !text.empty() && text.find('\0') == std::string_view::npos && text::is_valid_utf8(text);
}

}  // namespace

SecretServiceCredentialStore::SecretServiceCredentialStore(std::string service, std::string user, LabelText label,
                                                           std::chrono::milliseconds timeout)
    : service_(std::move(service)), user_(std::move(user)), label_(std::move(label)), timeout_(timeout) {}

Result<SecretServiceCredentialStore> SecretServiceCredentialStore::open(std::string_view service, std::string_view user,
                                                                        LabelText label,
                                                                        std::chrono::milliseconds timeout) {
    if (!usable_text(service) || !usable_text(user)) return storage_failed();
    return SecretServiceCredentialStore(std::string(service), std::string(user), std::move(label), timeout);
}

std::string SecretServiceCredentialStore::label() const {
    if (label_) {
        std::string text = label_();
        if (usable_text(text)) return text;
    }
    return service_;
}

namespace {

std::unique_ptr<GHashTable, HashTableUnref> identity(const std::string& service, const std::string& user) {
    // The table borrows the texts; they outlive every call it is used in.
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table, const_cast<char*>("user"), const_cast<char*>(user.c_str()));
    return std::unique_ptr<GHashTable, HashTableUnref>(table);
}

}  // namespace

Result<std::optional<models::SecretText>> SecretServiceCredentialStore::load() {
    Deadline deadline(timeout_);
    GRef<SecretService> service = open_service(deadline.cancellable());
    if (!service) return std::optional<models::SecretText>{};

    auto attributes = identity(service_, user_);
    GError* raw_error = nullptr;
    // No unlock flag: a locked item is found without its secret and is
    // passed over, never unlocked.
    std::unique_ptr<GList, ItemListFree> items(
        secret_service_search_sync(service.get(), credential_schema(), attributes.get(),
                                   static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                   deadline.cancellable(), &raw_error));
    if (raw_error != nullptr) {
        std::unique_ptr<GError, ErrorFree> error(raw_error);
        return storage_failed();
    }

    for (GList* node = items.get(); node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item)) continue;
        std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
        if (!value) continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        const std::string_view text(bytes, length);
        if (!text::is_valid_utf8(text)) return storage_failed();
        // The value's own memory is wiped by libsecret when it is released.
        return std::optional<models::SecretText>(models::SecretText(text));
    }
    return std::optional<models::SecretText>{};
}

Result<void> SecretServiceCredentialStore::save(const models::SecretText& secret) {
    if (!text::is_valid_utf8(secret.view())) return storage_failed();

    Deadline deadline(timeout_);
    GRef<SecretService> service = open_service(deadline.cancellable());
    if (!service) return storage_failed();

    GError* raw_error = nullptr;
    // Only an existing, unlocked default collection is written to: creating
    // or unlocking one would have to ask the user.
    GRef<SecretCollection> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(), &raw_error));
    if (raw_error != nullptr) {
        std::unique_ptr<GError, ErrorFree> error(raw_error);
        return storage_failed();
    }
    if (!collection || secret_collection_get_locked(collection.get())) return storage_failed();

    // secret_value_new copies the secret into memory that libsecret wipes
    // when the value is released.
    std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    auto attributes = identity(service_, user_);
    // The keyring replaces the item whose attributes match, so an item
    // saved under an earlier label is replaced, not kept beside this one.
    const std::string item_label = label();
    GRef<SecretItem> item(secret_item_create_sync(collection.get(), credential_schema(), attributes.get(),
                                                  item_label.c_str(), value.get(), SECRET_ITEM_CREATE_REPLACE,
                                                  deadline.cancellable(), &raw_error));
    if (raw_error != nullptr) {
        std::unique_ptr<GError, ErrorFree> error(raw_error);
        return storage_failed();
    }
    if (!item) return storage_failed();
    return {};
}

Result<void> SecretServiceCredentialStore::remove() {
    Deadline deadline(timeout_);
    GRef<SecretService> service = open_service(deadline.cancellable());
    // Nothing can be stored where no service is reachable.
    if (!service) return {};

    auto attributes = identity(service_, user_);
    GError* raw_error = nullptr;
    std::unique_ptr<GList, ItemListFree> items(secret_service_search_sync(
        service.get(), credential_schema(), attributes.get(), SECRET_SEARCH_ALL, deadline.cancellable(), &raw_error));
    if (raw_error != nullptr) {
        std::unique_ptr<GError, ErrorFree> error(raw_error);
        return storage_failed();
    }
    // libsecret's own clearing passes over locked items and still reports
    // success; a locked item that stays would bring the session back at the
    // next start, so it fails here (unlocking it would need a prompt).
    bool all_removed = true;
    for (GList* node = items.get(); node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item)) {
            all_removed = false;
            continue;
        }
        if (!secret_item_delete_sync(item, deadline.cancellable(), &raw_error)) {
            if (raw_error != nullptr) g_clear_error(&raw_error);
            all_removed = false;
        }
    }
    if (!all_removed) return storage_failed();
    return {};
}

}  // namespace marlin::platform
