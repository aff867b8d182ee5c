// Thread-safety annotations: macros that let clang's -Wthread-safety check at
// compile time which lock guards which data and which functions need it held.
// Under other compilers they expand to nothing. Use them on base::Mutex (see
// base/mutex.h) and the data and functions it protects.
//
// Pure macros; no threading rules of their own.
#ifndef QUIMBLE_BASE_THREAD_ANNOTATIONS_H_
#define QUIMBLE_BASE_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#define QUIMBLE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QUIMBLE_THREAD_ANNOTATION(x)
#endif

// On a class: objects of it are a lock (a "capability") named `x`.
#define CAPABILITY(x) QUIMBLE_THREAD_ANNOTATION(capability(x))

// On a class: an object of it holds a lock from construction to destruction.
#define SCOPED_CAPABILITY QUIMBLE_THREAD_ANNOTATION(scoped_lockable)

// On data: read or written only with the given lock held.
#define GUARDED_BY(x) QUIMBLE_THREAD_ANNOTATION(guarded_by(x))

// On a pointer: the data it points to is read or written only with the lock.
#define PT_GUARDED_BY(x) QUIMBLE_THREAD_ANNOTATION(pt_guarded_by(x))

// On a function: the caller must hold the given locks (exclusively, or at
// least shared).
#define REQUIRES(...) QUIMBLE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) QUIMBLE_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))

// On a function: it takes the given locks (or the object's own, with no
// argument) and returns with them held.
#define ACQUIRE(...) QUIMBLE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) QUIMBLE_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))

// On a function: it releases the given locks (or the object's own).
#define RELEASE(...) QUIMBLE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) QUIMBLE_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))

// On a function: it tries to take the lock; the first argument is the value
// it returns on success.
#define TRY_ACQUIRE(...) QUIMBLE_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

// On a function: the caller must not hold the given locks, because the
// function takes them itself.
#define EXCLUDES(...) QUIMBLE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// On a function: it checks at run time that the lock is held, and tells the
// analysis so.
#define ASSERT_CAPABILITY(x) QUIMBLE_THREAD_ANNOTATION(assert_capability(x))

// On a function: it returns a reference to the given lock.
#define RETURN_CAPABILITY(x) QUIMBLE_THREAD_ANNOTATION(lock_returned(x))

// On a function: the analysis skips its body. Say why wherever it is used.
#define NO_THREAD_SAFETY_ANALYSIS QUIMBLE_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // QUIMBLE_BASE_THREAD_ANNOTATIONS_H_
