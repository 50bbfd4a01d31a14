// Linked into the tests of a ThreadSanitizer build only.
//
// QProcess starts a child with clone(CLONE_VM | CLONE_VFORK): until it execs, the child runs in
// the test's own memory while the test waits. ThreadSanitizer's clone interceptor takes every
// clone for a fork and, in the child, marks the runtime "after a multi-threaded fork" and turns
// the thread's checks off. In a child that shares memory that state is the test's own: the test
// then dies at its next new thread, or reports races on data it guards with a mutex it is no
// longer seen to take. Such a child runs nothing of ours before exec, so it goes to the C
// library's clone unseen; every other clone still goes through the interceptor.

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
using CloneFn = int (*)(int (*)(void *), void *, int, void *, ...);

CloneFn Lookup(void *library, const char *what) {
    auto *fn = reinterpret_cast<CloneFn>(dlsym(library, "clone"));
    if (!fn) {
        std::fprintf(stderr, "tsanclone: no clone in %s\n", what);
        std::abort();
    }
    return fn;
}
} // namespace

extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...) noexcept {
    va_list rest;
    va_start(rest, arg);
    pid_t *parentTid = va_arg(rest, pid_t *);
    void *tls = va_arg(rest, void *);
    pid_t *childTid = va_arg(rest, pid_t *);
    va_end(rest);
    static const CloneFn intercepted = Lookup(RTLD_NEXT, "the sanitizer");
    static const CloneFn libc = Lookup(dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD), "libc.so.6");
    const bool sharesMemory = (flags & CLONE_VM) && (flags & CLONE_VFORK);
    return (sharesMemory ? libc : intercepted)(fn, stack, flags, arg, parentTid, tls, childTid);
}
