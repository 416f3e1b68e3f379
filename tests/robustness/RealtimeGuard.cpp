/*
 * Replaces the global operator new and delete and pthread_mutex_lock so that one thread's
 * allocations and locks can be counted. The allocating and locking replacements add to
 * thread-local totals while that thread has a Scope open, then pass the work on to the C library.
 * A Scope copies the totals when it opens and counts() returns the difference, so scopes may nest.
 * A Scope has to be opened, read and closed on the same thread.
 */
#include "RealtimeGuard.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>
#include <new>

namespace
{
thread_local int openScopes = 0;
thread_local RealtimeGuard::Counts counted;

void noteAllocation()
{
    if (openScopes > 0)
        ++counted.allocations;
}

void* allocate (std::size_t size)
{
    noteAllocation();
    // malloc (0) may return null, which would look like exhausted memory and throw, so an empty
    // request asks for one byte.
    if (void* memory = std::malloc (size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    void* memory = nullptr;
    // posix_memalign refuses an alignment smaller than a pointer: with 8-byte pointers, 4 is
    // raised to 8. Its memory is released with free, so the aligned deletes below need no special
    // path.
    if (posix_memalign (&memory, (std::size_t) alignment < sizeof (void*) ? sizeof (void*) : (std::size_t) alignment, size == 0 ? 1 : size) == 0)
        return memory;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void operator delete (void* memory) noexcept { std::free (memory); }
void operator delete[] (void* memory) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete (void* memory, std::align_val_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::align_val_t) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t, std::align_val_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t, std::align_val_t) noexcept { std::free (memory); }

// Locks taken by code linked into this executable (the framework included)
// resolve here first; the real function is found behind it.
using LockFunction = int (*) (pthread_mutex_t*);
static LockFunction realLock = nullptr; // no function-local static: its guard could lock

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    // Calling pthread_mutex_lock by name would re-enter this function; RTLD_NEXT finds the next
    // definition in the search order.
    if (realLock == nullptr)
        realLock = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    if (openScopes > 0)
        ++counted.locks;
    return realLock (mutex);
}

namespace RealtimeGuard
{
Scope::Scope()
{
    // The totals are never reset, so an outer Scope keeps what an inner one counted.
    start = counted;
    ++openScopes;
}

Scope::~Scope() { --openScopes; }

Counts Scope::counts() const
{
    return { counted.allocations - start.allocations, counted.locks - start.locks };
}
} // namespace RealtimeGuard
