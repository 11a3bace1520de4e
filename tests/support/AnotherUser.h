#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>

#include <sys/types.h>

class Child;

// Another user of this machine: a forked child that has dropped its groups
// and switched gid and uid to an id that no account has, so that nothing in
// /etc is touched. Only root can switch; elsewhere the cases skip.
namespace another_user {

inline constexpr uid_t kId = 60001;

// Why this process cannot play another user; empty when it can.
std::string Unavailable();

// Runs `work` as kId in a child (see Child: it dies with the test), which
// ends with work's result (0..253). 254: the child died of a signal, or
// was killed at its deadline (a failure); 255: it could not switch.
int Run(const std::function<int()>& work);

// A child as kId that runs `work`, hands its result to Result() (255 when
// none came within the child's deadline) and then stays, keeping whatever
// it holds, until the object goes. With `then`, it
// runs that over and over meanwhile: an attacker's loop racing the program.
class Holding {
public:
    explicit Holding(const std::function<int()>& work, const std::function<void()>& then = {});
    ~Holding();
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;
    int Result() const { return result_; }

private:
    std::unique_ptr<Child> child_;
    int result_ = 255;
};

// A temporary root for folders of fixtures that kId must reach: the build's
// test disk if every folder above it lets kId through (not from a checkout
// in a 0700 home), else /var/tmp, else the temporary folder; only one on a
// disk (NotOnADisk). Empty, with why in `reason`, when none will do.
QString FixtureRoot(std::string& reason);

// Whether kId can look up path: every folder above it lets kId through.
bool CanReach(const QString& path);

} // namespace another_user
