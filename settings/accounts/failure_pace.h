#pragma once

#include <functional>
#include <string>

namespace pelrano {

// The pace of failed account checks across the helper's runs: a token bucket per key (a calling
// user), kept as a small file of the pace folder and changed only under an exclusive lock on that
// file (flock), so that checks run side by side share one bucket. A check takes a token before
// PAM is asked and gives it back when the password was right: only failures cost. The bucket
// holds at most `burst` tokens and refills at `perMinute`. Files untouched for as long as an
// empty bucket takes to fill hold a full one: they are removed whenever a new file is made.
//
// The folder is the installation's (root-owned, of the helper's group, closed to others): a
// caller can neither read nor reset its bucket. Uses only the standard library and POSIX.
class FailurePace {
public:
    static constexpr double kBurst = 5;
    static constexpr double kPerMinute = 5;
    // Seconds on a clock that every run of the helper shares (the wall clock by default).
    using Clock = std::function<double()>;

    enum class Take {
        Taken,   // a token was taken: the check may run
        Empty,   // none left: the check is refused unasked
        NoState, // the folder or the key's file cannot be used
    };

    explicit FailurePace(std::string folder, Clock clock = {}, double burst = kBurst,
                         double perMinute = kPerMinute);

    Take take(const std::string& key);
    // Returns the token of a check that succeeded.
    void giveBack(const std::string& key);

private:
    // Runs `change` on the key's bucket under its lock and writes it back; false when the file
    // cannot be used.
    bool update(const std::string& key, const std::function<void(double& tokens)>& change);
    void forgetOldFiles(double now) const;
    double now() const;

    std::string m_folder;
    Clock m_clock;
    double m_burst;
    double m_perSecond;
};

} // namespace pelrano
