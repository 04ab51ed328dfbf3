#pragma once

class QThreadPool;

// The threads long background work (walks, hashing, filtering) runs on. Kept apart
// from Qt's global pool because the raster painter borrows that pool for large fills
// and waits for it on the UI thread: a busy walk must never make drawing wait.
// As many threads as the CPUs the process may use.
QThreadPool *workPool();

class QObject;

// The context to give QFuture::then for work whose object may go before it ends.
// Qt 6.4 checks a continuation's context from the worker thread and then posts to
// it, which races with the context being deleted on the main thread; the
// application object lives longer than any work, and the continuation checks a
// QPointer to its own object there, on the main thread.
QObject *mainThreadContext();
