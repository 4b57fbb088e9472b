/* Workqueues: run step by step by the virtual clock, or on worker threads. */
#ifndef KSIM_LINUX_WORKQUEUE_H
#define KSIM_LINUX_WORKQUEUE_H

#include <linux/compiler.h>

/* Declares deferred work: a work item is set up with its function, queued on a workqueue, and
   later run from there. Before the memory around an item goes away, the item must be cancelled or
   its queue flushed. */
KSIM_BEGIN

struct work_struct;
typedef void (*work_func_t)(struct work_struct *work);

/* Usually embedded in a driver's struct; the function gets this pointer and finds the outer struct
   with container_of. */
struct work_struct {
	work_func_t func;
	/* harness bookkeeping, under its lock */
	struct workqueue_struct *ksim_wq;
	int ksim_pending;
	int ksim_running;
	int ksim_cpu;
};

/* Each flag is a single bit, so they combine with |: WQ_FREEZABLE and WQ_HIGHPRI give 4 + 16 = 20. */
enum {
	WQ_UNBOUND = 1 << 1,
	WQ_FREEZABLE = 1 << 2,
	WQ_MEM_RECLAIM = 1 << 3,
	WQ_HIGHPRI = 1 << 4,
	__WQ_LEGACY = 1 << 18,
};

void ksim_init_work(struct work_struct *work, work_func_t func);
#define INIT_WORK(work, fn) ksim_init_work((work), (fn))

/* The format's arguments start at the fourth parameter, after flags and max_active. */
__printf(1, 4) struct workqueue_struct *
alloc_workqueue(const char *fmt, unsigned int flags, int max_active, ...);
/* In the kernel this returns false if the item is already pending, so two quick calls lead to one
   run. */
bool queue_work(struct workqueue_struct *wq, struct work_struct *work);
/* Waits for a running item, so the caller must not hold a lock that the item takes. */
bool cancel_work_sync(struct work_struct *work);
void flush_workqueue(struct workqueue_struct *wq);
void destroy_workqueue(struct workqueue_struct *wq);

KSIM_END

#endif
