/*
 * Lends out pairs of easy and multi handles and keeps returned ones for reuse. A caller acquires a
 * slot, runs its transfer, then either releases the slot or discards it. The idle list has its own
 * mutex, while the share handle is guarded by separate mutexes that libcurl takes through the lock
 * and unlock callbacks.
 */
#include "core/net/curl_pool.hpp"

#include "core/net/curl_memory.hpp"

namespace marlin::net::detail {
namespace {

// Idle handles kept for reuse; each holds its own open connections.
constexpr std::size_t kMaxIdle = 16;

// The static runs the set-up once, even if several threads arrive together, and keeps the answer:
// a failed set-up is not tried again.
bool global_init() {
    static const bool kOk = init_curl_with_wiping_memory();
    return kOk;
}

// Accepts a half-made slot, as acquire passes one when only one of the two handles could be made.
void destroy(CurlSlot slot) noexcept {
    if (slot.easy != nullptr) curl_easy_cleanup(slot.easy);
    if (slot.multi != nullptr) curl_multi_cleanup(slot.multi);
}

}  // namespace

std::unique_ptr<CurlPool> CurlPool::create() {
    if (!global_init()) return nullptr;
    std::unique_ptr<CurlPool> pool(new CurlPool());
    pool->share_ = curl_share_init();
    bool ok = pool->share_ != nullptr;
    ok = ok && curl_share_setopt(pool->share_, CURLSHOPT_LOCKFUNC, &CurlPool::lock) == CURLSHE_OK;
    ok = ok && curl_share_setopt(pool->share_, CURLSHOPT_UNLOCKFUNC, &CurlPool::unlock) == CURLSHE_OK;
    // The callbacks get this raw pointer, so the pool must stay at one address; it lives on the
    // heap and cannot be copied.
    ok = ok && curl_share_setopt(pool->share_, CURLSHOPT_USERDATA, pool.get()) == CURLSHE_OK;
    ok = ok && curl_share_setopt(pool->share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
    ok = ok && curl_share_setopt(pool->share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    // Dropping the pool here also frees the share handle, if there is one.
    if (!ok) return nullptr;
    return pool;
}

CurlPool::~CurlPool() {
    // Easy handles go first, because libcurl refuses to clean up a share that handles still use.
    for (CurlSlot slot : idle_) destroy(slot);
    if (share_ != nullptr) curl_share_cleanup(share_);
}

std::optional<CurlSlot> CurlPool::acquire() {
    {
        std::lock_guard guard(mutex_);
        if (!idle_.empty()) {
            // Takes the slot returned last, whose connections are the likeliest to be still open.
            const CurlSlot slot = idle_.back();
            idle_.pop_back();
            return slot;
        }
    }
    CurlSlot slot{curl_easy_init(), curl_multi_init()};
    if (slot.easy == nullptr || slot.multi == nullptr) {
        destroy(slot);
        return std::nullopt;
    }
    return slot;
}

void CurlPool::release(CurlSlot slot) noexcept {
    {
        std::lock_guard guard(mutex_);
        // With 16 slots idle, the next one returned is closed instead.
        if (idle_.size() < kMaxIdle) {
            // Growing the list may throw, and this function is noexcept; the slot is then
            // destroyed below rather than leaked.
            try {
                idle_.push_back(slot);
                return;
            } catch (...) {
            }
        }
    }
    destroy(slot);
}

void CurlPool::discard(CurlSlot slot) noexcept { destroy(slot); }

void CurlPool::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) noexcept {
    // One mutex per kind of data, so a DNS lookup does not wait for a TLS session.
    static_cast<CurlPool*>(self)->locks_[static_cast<std::size_t>(data)].lock();
}

void CurlPool::unlock(CURL*, curl_lock_data data, void* self) noexcept {
    static_cast<CurlPool*>(self)->locks_[static_cast<std::size_t>(data)].unlock();
}

}  // namespace marlin::net::detail
