#pragma once

class QThreadPool;

// The threads long background work (walks, hashing, filtering) runs on. Kept apart
// from Qt's global pool because the raster painter borrows that pool for large fills
// and waits for it on the UI thread: a busy walk must never make drawing wait.
QThreadPool *workPool();
