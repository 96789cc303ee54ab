#pragma once

// The task library: a thread pool, tasks with continuations, when_all and parallel_invoke.

#include <zelvar/async/parallel_invoke.h>
#include <zelvar/async/task.h>
#include <zelvar/async/threadpool_scheduler.h>
#include <zelvar/async/when_all.h>
