#pragma once

#include <cstdint>

// Counts heap allocations and mutex locks made by the calling thread while
// a RealtimeGuard::Scope is open. The global allocation functions and
// pthread_mutex_lock of this test executable are replaced to do the
// counting; outside a scope they only forward.
namespace RealtimeGuard
{
struct Counts
{
    int64_t allocations = 0;
    int64_t locks = 0;
};

class Scope
{
public:
    Scope();
    ~Scope();
    Counts counts() const;

private:
    Counts start;
};
} // namespace RealtimeGuard
