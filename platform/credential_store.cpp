#include "platform/credential_store.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace orvel::platform {
namespace {

const SecretSchema* token_schema() {
  // The schema's name is not matched, so entries are found by the two
  // attributes alone (and by any tool that looks them up that way).
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.orvelbackup.Credential";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Owners of the GLib values one call makes.
struct HashTableFree {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ObjectFree {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableFree>;
template <class T>
using Object = std::unique_ptr<T, ObjectFree>;

// The attribute table; it borrows the key's texts.
Attributes attributes_of(const CredentialKey& key) {
  Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"),
                      const_cast<char*>(key.service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("account"),
                      const_cast<char*>(key.account.c_str()));
  return table;
}

// Runs `work` on a thread of its own with a cancellable, and waits at most
// `timeout` for it. A call that runs late is cancelled and left to finish
// alone; its answer is dropped. The state both sides touch is shared.
template <class T>
T bounded(std::chrono::milliseconds timeout, T fallback, std::function<T(GCancellable*)> work) {
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    T answer;
    Object<GCancellable> cancel{g_cancellable_new()};
  };
  auto shared = std::make_shared<Shared>();
  shared->answer = fallback;
  try {
    std::thread([shared, work = std::move(work)] {
      T answer = work(shared->cancel.get());
      std::lock_guard lock(shared->m);
      shared->answer = std::move(answer);
      shared->done = true;
      shared->cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return fallback;
  }
  std::unique_lock lock(shared->m);
  if (!shared->cv.wait_for(lock, timeout, [&] { return shared->done; })) {
    g_cancellable_cancel(shared->cancel.get());
    return fallback;
  }
  return std::move(shared->answer);
}

// The service's proxy with an open session, or none (no bus, no service).
Object<SecretService> service_of(GCancellable* cancel) {
  GError* raw = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancel, &raw);
  std::unique_ptr<GError, ErrorFree> error(raw);
  if (!service || error) {
    if (service) g_object_unref(service);
    return nullptr;
  }
  return Object<SecretService>(service);
}

}  // namespace

std::optional<std::string> credential_read(const CredentialKey& key,
                                           std::chrono::milliseconds timeout) {
  return bounded<std::optional<std::string>>(
      timeout, std::nullopt, [key](GCancellable* cancel) -> std::optional<std::string> {
        auto service = service_of(cancel);
        if (!service) return std::nullopt;
        auto attributes = attributes_of(key);
        GError* raw = nullptr;
        // No SECRET_SEARCH_UNLOCK: a locked entry comes back without its
        // secret instead of raising an unlock prompt.
        GList* items = secret_service_search_sync(service.get(), token_schema(), attributes.get(),
                                                  SECRET_SEARCH_LOAD_SECRETS, cancel, &raw);
        std::unique_ptr<GError, ErrorFree> error(raw);
        std::optional<std::string> answer;
        if (!error && items) {
          auto* item = static_cast<SecretItem*>(items->data);
          if (!secret_item_get_locked(item)) {
            if (SecretValue* value = secret_item_get_secret(item)) {
              gsize length = 0;
              const gchar* bytes = secret_value_get(value, &length);
              answer = std::string(bytes, length);
              secret_value_unref(value);
            }
          }
        }
        g_list_free_full(items, g_object_unref);
        return answer;
      });
}

bool credential_write(const CredentialKey& key, std::string_view label, std::string_view secret,
                      std::chrono::milliseconds timeout) {
  return bounded<bool>(
      timeout, false,
      [key, label = std::string(label),
       secret = std::string(secret)](GCancellable* cancel) -> bool {
        auto service = service_of(cancel);
        if (!service) return false;
        GError* raw = nullptr;
        SecretCollection* found = secret_collection_for_alias_sync(
            service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancel, &raw);
        std::unique_ptr<GError, ErrorFree> error(raw);
        Object<SecretCollection> collection(found);
        // No default collection (creating one asks for a
        // password) or a locked one: the caller falls back.
        if (error || !collection || secret_collection_get_locked(collection.get())) return false;
        auto attributes = attributes_of(key);
        SecretValue* value =
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
        raw = nullptr;
        gboolean stored =
            secret_service_store_sync(service.get(), token_schema(), attributes.get(),
                                      g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection.get())),
                                      label.c_str(), value, cancel, &raw);
        secret_value_unref(value);
        std::unique_ptr<GError, ErrorFree> store_error(raw);
        return stored && !store_error;
      });
}

bool credential_delete(const CredentialKey& key, std::chrono::milliseconds timeout) {
  return bounded<bool>(timeout, false, [key](GCancellable* cancel) -> bool {
    auto service = service_of(cancel);
    if (!service) return false;
    auto attributes = attributes_of(key);
    GError* raw = nullptr;
    secret_service_clear_sync(service.get(), token_schema(), attributes.get(), cancel, &raw);
    std::unique_ptr<GError, ErrorFree> error(raw);
    return !error;
  });
}

}  // namespace orvel::platform
