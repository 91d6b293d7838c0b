#pragma once

// What a lock guards and what a function needs held, said in the code for
// clang's thread-safety analysis (-Wthread-safety); other compilers read
// nothing here.
#if defined(__clang__)
#define KESTOVAN_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define KESTOVAN_THREAD_ATTRIBUTE(x)
#endif

// A type that is a lock.
#define CAPABILITY(name) KESTOVAN_THREAD_ATTRIBUTE(capability(name))
// A type whose objects hold a lock for their lifetime.
#define SCOPED_CAPABILITY KESTOVAN_THREAD_ATTRIBUTE(scoped_lockable)
// A member read and written only with the lock held.
#define GUARDED_BY(lock) KESTOVAN_THREAD_ATTRIBUTE(guarded_by(lock))
// A function called with the lock held, which holds it again on return
// (it may give it up in between; its name then says so).
#define REQUIRES(...) KESTOVAN_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
// A function called without the lock, which takes it itself.
#define EXCLUDES(...) KESTOVAN_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) KESTOVAN_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) KESTOVAN_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
