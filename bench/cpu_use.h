// CPU time for the transfer benches: user plus system, of this process and of the children
// it has reaped.
#pragma once

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <thread>

inline double process_cpu_seconds()
{
    struct timespec used {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// Grows when a child is waited for, by all the time that child used.
inline double children_cpu_seconds()
{
    struct rusage use {};
    getrusage(RUSAGE_CHILDREN, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// What a running thread has used so far.
inline double thread_cpu_seconds(std::thread &thread)
{
    clockid_t clock{};
    struct timespec used {};
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &used) != 0)
        return 0;
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}
