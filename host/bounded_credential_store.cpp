/*
 * Wraps a CredentialStore so each get, set and remove runs on its own detached thread while the
 * caller waits at most the configured limit. The Shared block, held by the wrapper and by every
 * call thread, keeps the inner store and a count of calls whose caller gave up. While that count
 * is above zero, new calls are refused at once with a busy error. Each call's result passes
 * through an Answer that the caller and the thread both hold by shared pointer, so either may
 * finish first without touching freed memory.
 */
#include "host/bounded_credential_store.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace kestrova::host {

struct BoundedCredentialStore::Shared {
    std::shared_ptr<CredentialStore> inner;
    std::mutex mutex;
    // Guarded by `mutex`; raised by a caller on timeout and lowered by the thread when that call
    // finally ends.
    int overdue = 0;  // calls whose caller stopped waiting and that have not ended yet
};

namespace {

// One call's answer, shared by the caller and the thread that makes the call.
template <typename T>
struct Answer {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<Result<T, CredentialError>> value;
    // Set by the caller under `mutex` when it stops waiting; tells the thread it must lower the
    // overdue count.
    bool abandoned = false;
};

template <typename T>
Result<T, CredentialError> run_bounded(const std::shared_ptr<BoundedCredentialStore::Shared>& shared,
                                       std::chrono::milliseconds limit,
                                       std::function<Result<T, CredentialError>(CredentialStore&)> call) {
    {
        std::lock_guard lock(shared->mutex);
        // The check and the later increment are separate locks, so concurrent callers can each
        // pass here and the count can exceed one.
        if (shared->overdue > 0) {
            return CredentialError{CredentialFault::Unavailable, credential_store_busy_message()};
        }
    }
    auto answer = std::make_shared<Answer<T>>();
    try {
        // The thread owns everything it reads, so a caller that stops waiting leaves it nothing
        // that goes away.
        std::thread([shared, answer, call = std::move(call)] {
            Result<T, CredentialError> value = [&]() -> Result<T, CredentialError> {
                try {
                    // A std::exception from the inner store becomes a Failed error instead of
                    // escaping the thread.
                    return call(*shared->inner);
                } catch (const std::exception& error) {
                    return CredentialError{CredentialFault::Failed, error.what()};
                }
            }();
            bool was_abandoned = false;
            {
                std::lock_guard lock(answer->mutex);
                answer->value.emplace(std::move(value));
                // Read under the same mutex the caller holds while setting the flag, so either the
                // caller sees the value or the thread sees the flag.
                was_abandoned = answer->abandoned;
                answer->ready.notify_all();
            }
            if (was_abandoned) {
                std::lock_guard lock(shared->mutex);
                --shared->overdue;
            }
        }).detach();
    } catch (const std::system_error& error) {
        // Failing to start a thread changes no count, so later calls are not marked busy by it.
        return CredentialError{CredentialFault::Unavailable, std::string("no thread for the call: ") + error.what()};
    }

    std::unique_lock lock(answer->mutex);
    // The predicate ignores spurious wakeups, and a value stored before the deadline counts even
    // if the wakeup is late.
    if (!answer->ready.wait_for(lock, limit, [&] { return answer->value.has_value(); })) {
        // Counted before the thread can see the flag, so its decrement always follows this.
        {
            std::lock_guard shared_lock(shared->mutex);
            ++shared->overdue;
        }
        // The answer lock is still held here, so a finishing thread waits until this return
        // releases it and then finds the flag set; its result is discarded.
        answer->abandoned = true;
        return CredentialError{CredentialFault::Unavailable, credential_store_timed_out_message(limit)};
    }
    return std::move(*answer->value);
}

}  // namespace

// Whole seconds are written as seconds: 5000 gives "5 seconds", 1000 gives "1 second", 1500 gives
// "1500 ms".
std::string credential_store_timed_out_message(std::chrono::milliseconds limit) {
    const auto count = limit.count();
    if (count % 1000 == 0) {
        const auto seconds = count / 1000;
        return "the credential store did not answer within " + std::to_string(seconds) +
               (seconds == 1 ? " second" : " seconds");
    }
    return "the credential store did not answer within " + std::to_string(count) + " ms";
}

std::string credential_store_busy_message() { return "the credential store has not answered an earlier call yet"; }

BoundedCredentialStore::BoundedCredentialStore(std::shared_ptr<CredentialStore> inner, std::chrono::milliseconds limit)
    : m_shared(std::make_shared<Shared>()), m_limit(limit) {
    m_shared->inner = std::move(inner);
}

// Threads still running keep Shared and the inner store alive through their own shared pointers.
BoundedCredentialStore::~BoundedCredentialStore() = default;

Result<StoredSecret, CredentialError> BoundedCredentialStore::get(std::string_view service, std::string_view account) {
    return run_bounded<StoredSecret>(
        m_shared, m_limit, [service = std::string(service), account = std::string(account)](CredentialStore& store) {
            return store.get(service, account);
        });
}

Result<void, CredentialError> BoundedCredentialStore::set(std::string_view service, std::string_view account,
                                                          std::string_view secret, std::string_view origin) {
    return run_bounded<void>(
        m_shared, m_limit,
        [service = std::string(service), account = std::string(account), secret = std::string(secret),
         origin = std::string(origin)](CredentialStore& store) { return store.set(service, account, secret, origin); });
}

Result<void, CredentialError> BoundedCredentialStore::remove(std::string_view service, std::string_view account) {
    return run_bounded<void>(m_shared, m_limit,
                             [service = std::string(service), account = std::string(account)](CredentialStore& store) {
                                 return store.remove(service, account);
                             });
}

}  // namespace kestrova::host
