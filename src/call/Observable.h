#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace voicedock {

// Ends one observer's subscription when destroyed. It may outlive what it observes.
class Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (auto cancel = std::exchange(cancel_, {})) {
            cancel();
        }
    }

  private:
    std::function<void()> cancel_;
};

// Observers told which property is about to be assigned. They run synchronously, before the
// assignment, so they see the old value; whoever needs the new one re-reads later (a view
// model on its next turn, say). Observers may subscribe and unsubscribe while being notified.
template <typename Key>
class ObserverList {
  public:
    using Observer = std::function<void(Key)>;

    ObserverList() : state_(std::make_shared<State>()) {}
    ObserverList(const ObserverList&) = delete;
    ObserverList& operator=(const ObserverList&) = delete;

    [[nodiscard]] Subscription subscribe(Observer observer) {
        const std::uint64_t id = state_->nextID++;
        state_->observers.emplace(id, std::move(observer));
        return Subscription([weak = std::weak_ptr<State>(state_), id] {
            if (auto state = weak.lock()) {
                state->observers.erase(id);
            }
        });
    }

    void notify(Key key) const {
        if (state_->observers.empty()) {
            return;
        }
        std::vector<std::uint64_t> ids;
        ids.reserve(state_->observers.size());
        for (const auto& [id, observer] : state_->observers) {
            ids.push_back(id);
        }
        for (const std::uint64_t id : ids) {
            const auto found = state_->observers.find(id);
            if (found != state_->observers.end()) {
                // A copy: the observer may end its own subscription.
                const Observer observer = found->second;
                observer(key);
            }
        }
    }

  private:
    struct State {
        std::map<std::uint64_t, Observer> observers;
        std::uint64_t nextID = 1;
    };

    std::shared_ptr<State> state_;
};

// A value whose every assignment is announced to `observers` first, whether or not the value
// changes. Callers compare before assigning where repeats would cost the observers work.
template <typename T, typename Key>
class Observable {
  public:
    Observable(const ObserverList<Key>& observers, Key key, T initial)
        : observers_(observers), key_(key), value_(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return value_; }

    void set(T value) {
        observers_.notify(key_);
        value_ = std::move(value);
    }

    // Changes the value in place: one announcement, then `change(value)`.
    template <typename Change>
    void mutate(Change&& change) {
        observers_.notify(key_);
        std::forward<Change>(change)(value_);
    }

  private:
    const ObserverList<Key>& observers_;
    Key key_;
    T value_;
};

}  // namespace voicedock
