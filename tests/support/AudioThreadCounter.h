#pragma once

/** Counts what the audio thread must never do: every allocation (the global operator new)
    and every mutex lock, on the calling thread only, while an AudioThreadCounter is alive.

    The test executables that link this replace the global operator new and
    pthread_mutex_lock. Sanitizers bring their own: ThreadSanitizer replaces operator new,
    and every sanitizer intercepts the lock, so those counts are not taken there. */
class AudioThreadCounter
{
public:
    AudioThreadCounter();
    ~AudioThreadCounter();

    AudioThreadCounter (const AudioThreadCounter&) = delete;
    AudioThreadCounter& operator= (const AudioThreadCounter&) = delete;

    long allocations() const;
    long locks() const;

    /** False where the counts cannot be taken: a test then skips instead of passing. */
    static bool countsAllocations();
    static bool countsLocks();
};
