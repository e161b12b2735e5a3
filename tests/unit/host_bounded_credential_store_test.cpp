#include "host/bounded_credential_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "host/fake/memory_credential_store.h"
#include "src/core/token_store.h"

namespace kestrova::host {
namespace {

using namespace std::chrono_literals;
using fake::MemoryCredentialStore;

// A store whose calls wait until the test lets them go, as one stuck on a prompt would.
class StuckStore final : public CredentialStore {
public:
    explicit StuckStore(std::shared_ptr<CredentialStore> inner) : m_inner(std::move(inner)) {}

    void hold() {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_held = false;
        m_released.notify_all();
    }
    int finished() const { return m_finished; }
    // Waits, for 10 s at most, until `count` calls have ended.
    void wait_finished(int count) const {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (m_finished < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
    }

    Result<StoredSecret, CredentialError> get(std::string_view service, std::string_view account) override {
        wait();
        auto out = m_inner->get(service, account);
        ++m_finished;
        return out;
    }
    Result<void, CredentialError> set(std::string_view service, std::string_view account, std::string_view secret,
                                      std::string_view origin) override {
        wait();
        auto out = m_inner->set(service, account, secret, origin);
        ++m_finished;
        return out;
    }
    Result<void, CredentialError> remove(std::string_view service, std::string_view account) override {
        wait();
        auto out = m_inner->remove(service, account);
        ++m_finished;
        return out;
    }

private:
    void wait() {
        std::unique_lock lock(m_mutex);
        m_released.wait(lock, [this] { return !m_held; });
    }

    std::shared_ptr<CredentialStore> m_inner;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
    std::atomic<int> m_finished{0};
};

struct Bounded {
    std::shared_ptr<MemoryCredentialStore> memory = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<StuckStore> stuck = std::make_shared<StuckStore>(memory);
    BoundedCredentialStore store{stuck, 200ms};
};

TEST(BoundedCredentialStore, answers_in_time_pass_through_unchanged) {
    Bounded bounded;
    EXPECT_EQ(read_session_token(bounded.store, "").value(), std::optional<std::string>());
    ASSERT_TRUE(write_session_token(bounded.store, "eyJ.a.b", ""));
    EXPECT_EQ(read_session_token(bounded.store, "").value(), std::optional<std::string>("eyJ.a.b"));
    EXPECT_EQ(bounded.memory->secret(TOKEN_SERVICE, TOKEN_ACCOUNT), "eyJ.a.b");
    ASSERT_TRUE(clear_session_token(bounded.store));
    EXPECT_EQ(bounded.memory->secret(TOKEN_SERVICE, TOKEN_ACCOUNT), std::nullopt);
    // The store's own failures keep their kind and text.
    bounded.memory->fail(MemoryCredentialStore::Operation::Get, CredentialError{CredentialFault::Failed, "locked"});
    EXPECT_EQ(read_session_token(bounded.store, "").error(), "could not read token: locked");
    bounded.memory->fail_all(CredentialError{CredentialFault::Unavailable, "no bus"});
    EXPECT_EQ(write_session_token(bounded.store, "eyJ.a.b", "").error(), "keychain unavailable: no bus");
}

TEST(BoundedCredentialStore, a_store_that_never_answers_is_unavailable_after_the_limit_and_once_only) {
    Bounded bounded;
    bounded.stuck->hold();
    // Each operation gives up after one wait, with the text of a store that cannot be reached.
    const auto started = std::chrono::steady_clock::now();
    const auto read = read_session_token(bounded.store, "");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "keychain unavailable: the credential store did not answer within 200 ms");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    // While that call is still out, later ones fail at once instead of queueing behind it.
    EXPECT_EQ(write_session_token(bounded.store, "eyJ.a.b", "").error(),
              "keychain unavailable: the credential store has not answered an earlier call yet");
    EXPECT_EQ(clear_session_token(bounded.store).error(),
              "keychain unavailable: the credential store has not answered an earlier call yet");
    EXPECT_EQ(store_session_token(bounded.store, "eyJ.a.b", "").error(),
              "keychain unavailable: the credential store has not answered an earlier call yet");

    // Once the late call has ended, the store is used again.
    bounded.stuck->release();
    bounded.stuck->wait_finished(1);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    Result<void> written = make_error("not tried");
    while (!written && std::chrono::steady_clock::now() < deadline) {
        written = write_session_token(bounded.store, "eyJ.a.b", "");
    }
    EXPECT_TRUE(written) << written.error();
    EXPECT_EQ(bounded.memory->secret(TOKEN_SERVICE, TOKEN_ACCOUNT), "eyJ.a.b");
}

// Calls that answered in time were never left behind, so they must not count against a later
// one that is: the store stays busy for as long as that late call is out.
TEST(BoundedCredentialStore, answered_calls_do_not_offset_a_later_call_left_waiting) {
    Bounded bounded;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(read_session_token(bounded.store, "")) << "read " << i;
    }
    bounded.stuck->hold();
    EXPECT_EQ(read_session_token(bounded.store, "").error(),
              "keychain unavailable: the credential store did not answer within 200 ms");
    // Refused at once; a write let through would wait the limit behind the stuck store.
    EXPECT_EQ(write_session_token(bounded.store, "eyJ.a.b", "").error(),
              "keychain unavailable: the credential store has not answered an earlier call yet");

    bounded.stuck->release();
    bounded.stuck->wait_finished(4);
    EXPECT_EQ(bounded.stuck->finished(), 4) << "the refused write never reached the store";
    EXPECT_EQ(bounded.memory->secret(TOKEN_SERVICE, TOKEN_ACCOUNT), std::nullopt);
}

TEST(BoundedCredentialStore, the_time_out_text_names_the_limit) {
    EXPECT_EQ(credential_store_timed_out_message(3000ms), "the credential store did not answer within 3 seconds");
    EXPECT_EQ(credential_store_timed_out_message(1000ms), "the credential store did not answer within 1 second");
    EXPECT_EQ(credential_store_timed_out_message(250ms), "the credential store did not answer within 250 ms");
}

}  // namespace
}  // namespace kestrova::host
